// A worker printing 1,000,000 lines of 80 bytes, all the way to a listener on
// a page in the real window: the shell's setup and commands, its event
// delivery and the bridge. Lines per second as the page counts them (all in
// order), and the peak resident memory growth of the shell process and of
// the page's web process. This is the page figure; bench_sidecar_standin_queue
// stops at a queue of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/webview/support/test_page.h"
#include "core/json.h"
#include "shell/setup.h"
#include "webview/app.h"

namespace {

using namespace vantor;
namespace fs = std::filesystem;

const std::string kAppRoot = (fs::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "approot").string();

constexpr const char* kIndex =
    R"(<!doctype html><html><head><meta charset="utf-8"><script src="t.js"></script></head><body></body></html>)";

constexpr const char* kPage = R"JS(
(async () => {
  const V = window.__VANTOR__;
  const want = 1000000, width = 80;
  let out = 0, inOrder = true, done = false, t0 = 0, finished = false;
  const finish = () => {
    if (finished || out !== want || !done) return;
    finished = true;
    V.invoke('report', { ms: performance.now() - t0, out, inOrder });
  };
  V.listen('vantor://runner', (p) => {
    if (p.stream === 'out') {
      if (p.line.length !== width || Number(p.line.slice(0, 10)) !== out) inOrder = false;
      out++;
    } else if (p.line === 'flood-done') done = true;
    finish();
  });
  await V.invoke('begin');
  t0 = performance.now();
  try {
    await V.invoke('sidecar_start', { name: 'worker', apiBase: 'fixture:flood:' + want + ':' + width });
  } catch (e) {
    V.invoke('report', { error: String(e) });
  }
})();
)JS";

long status_kib(const fs::path& status, const char* key) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return -1;
}

// Peak resident size of the web content processes we started.
long web_process_hwm_kib() {
    long total = 0;
    std::string me = std::to_string(::getpid());
    for (auto& e : fs::directory_iterator("/proc")) {
        std::string comm;
        std::ifstream(e.path() / "comm") >> comm;
        if (comm.rfind("WebKitWebProces", 0) != 0) continue;
        std::ifstream stat(e.path() / "status");
        std::string line, ppid;
        while (std::getline(stat, line))
            if (line.rfind("PPid:", 0) == 0) ppid = line.substr(5);
        ppid.erase(0, ppid.find_first_not_of(" \t"));
        if (ppid == me) total += status_kib(e.path() / "status", "VmHWM:");
    }
    return total;
}

void BM_WorkerLinesToPageListener(benchmark::State& state) {
    fs::path data = fs::temp_directory_path() / ("vantor-bench-page-" + std::to_string(::getpid()));
    fs::create_directories(data);
    ::setenv("LOCALAPPDATA", data.c_str(), 1);
    ::setenv("VANTOR_APP_ROOT", kAppRoot.c_str(), 1);
    for (auto _ : state) {
        vantor::testing::TestAssets assets;
        assets.add("/index.html", "text/html", kIndex);
        assets.add("/t.js", "text/javascript", kPage);
        Json report;
        long shell_before = 0, web_before = 0, shell_after = 0, web_after = 0;
        auto app = webview::App::create(
            [&](webview::App& a, webview::Request& req, std::shared_ptr<webview::Responder> r) {
                if (req.command == "begin") {
                    shell_before = status_kib("/proc/self/status", "VmHWM:");
                    web_before = web_process_hwm_kib();
                    r->resolve("null");
                    return true;
                }
                if (req.command != "report") return shell::handle_command(a, req, std::move(r));
                shell_after = status_kib("/proc/self/status", "VmHWM:");
                web_after = web_process_hwm_kib();
                report = req.args;
                r->resolve("null");
                a.quit();
                return true;
            },
            shell::setup);
        bool ok = vantor::testing::run_with_watchdog(app, vantor::testing::test_config(assets), std::chrono::seconds(600));
        if (!ok || report.contains("error") || !report.contains("ms")) {
            state.SkipWithError(report.contains("error") ? report["error"].get<std::string>().c_str() : "no report");
            break;
        }
        double secs = report["ms"].get<double>() / 1000.0;
        state.SetIterationTime(secs);
        state.counters["lines_per_s"] = report["out"].get<double>() / secs;
        state.counters["lines"] = report["out"].get<double>();
        state.counters["in_order"] = report["inOrder"].get<bool>() ? 1 : 0;
        state.counters["shell_peak_rss_growth_MiB"] = (shell_after - shell_before) / 1024.0;
        state.counters["web_peak_rss_growth_MiB"] = (web_after - web_before) / 1024.0;
    }
    fs::remove_all(data);
}
BENCHMARK(BM_WorkerLinesToPageListener)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
