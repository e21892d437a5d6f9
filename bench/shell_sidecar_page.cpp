// A worker printing 1,000,000 (and 3,000,000) lines of 80 bytes, all the way
// to a listener on a page in the real window: the shell's setup and commands,
// its event delivery and the bridge. Lines per second as the page counts them
// (all in order), and the memory of the whole program (PSS summed over the
// shell and every engine process): the web content process's growth over the
// run (at the end, and once settled) and at its peak. This is the page figure; bench_sidecar_standin_queue
// stops at a queue of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../tests/webview/support/test_page.h"
#include "support/program_memory.h"
#include "core/json.h"
#include "shell/setup.h"
#include "webview/app.h"

namespace {

using namespace vantor;
namespace fs = std::filesystem;

const std::string kAppRoot = (fs::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "approot").string();


constexpr const char* kPage = R"JS(
(async () => {
  const V = window.__VANTOR__;
  const width = 80;
  let want = 0;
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
  want = await V.invoke('begin');
  t0 = performance.now();
  try {
    await V.invoke('sidecar_start', { name: 'worker', apiBase: 'fixture:flood:' + want + ':' + width });
  } catch (e) {
    V.invoke('report', { error: String(e) });
  }
})();
)JS";

void BM_WorkerLinesToPageListener(benchmark::State& state) {
    fs::path data = fs::temp_directory_path() / ("vantor-bench-page-" + std::to_string(::getpid()));
    fs::create_directories(data);
    ::setenv("LOCALAPPDATA", data.c_str(), 1);
    ::setenv("VANTOR_APP_ROOT", kAppRoot.c_str(), 1);
    for (auto _ : state) {
        vantor::testing::TestAssets assets;
        assets.add_script_page(kPage);
        Json report;
        const long lines = state.range(0);
        bench::ProgramMemory before, after, settled;
        std::thread settle;
        std::unique_ptr<bench::PeakSampler> sampler;
        auto app = webview::App::create(
            [&](webview::App& a, webview::Request& req, Answer r) {
                if (req.command == "begin") {
                    before = bench::program_memory();
                    sampler = std::make_unique<bench::PeakSampler>();
                    r.resolve(std::to_string(lines));
                    return;
                }
                if (req.command != "report") return shell::handle_command(a, req, std::move(r));
                after = bench::program_memory();
                report = req.args;
                r.resolve("null");
                settle = std::thread([&settled, &a] {
                    settled = bench::settled_memory();
                    a.quit();
                });
                return;
            },
            shell::setup);
        bool ok = vantor::testing::run_with_watchdog(app, vantor::testing::test_config(assets), std::chrono::seconds(600));
        if (settle.joinable()) settle.join();
        if (!ok || report.contains("error") || !report.contains("ms")) {
            state.SkipWithError(report.contains("error") ? report["error"].get<std::string>().c_str() : "no report");
            break;
        }
        double secs = report["ms"].get<double>() / 1000.0;
        state.SetIterationTime(secs);
        state.counters["lines_per_s"] = report["out"].get<double>() / secs;
        state.counters["lines"] = report["out"].get<double>();
        state.counters["in_order"] = report["inOrder"].get<bool>() ? 1 : 0;
        auto peak = sampler ? sampler->finish() : bench::ProgramMemory{};
        state.counters["web_pss_growth_MiB"] = (after.web_kib - before.web_kib) / 1024.0;
        state.counters["web_pss_settled_growth_MiB"] = (settled.web_kib - before.web_kib) / 1024.0;
        state.counters["web_pss_peak_growth_MiB"] = (peak.web_kib - before.web_kib) / 1024.0;
        // The page's own part, without mapped files (whose PSS follows what else runs on the machine).
        state.counters["web_private_growth_MiB"] = (after.web_private_kib - before.web_private_kib) / 1024.0;
        state.counters["web_private_settled_growth_MiB"] = (settled.web_private_kib - before.web_private_kib) / 1024.0;
        state.counters["web_private_peak_growth_MiB"] = (peak.web_private_kib - before.web_private_kib) / 1024.0;
        state.counters["program_pss_MiB"] = after.total_kib / 1024.0;
        state.counters["program_pss_peak_growth_MiB"] = (peak.total_kib - before.total_kib) / 1024.0;
        state.counters["shell_pss_growth_MiB"] = (after.shell_kib - before.shell_kib) / 1024.0;
    }
    fs::remove_all(data);
}
BENCHMARK(BM_WorkerLinesToPageListener)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
