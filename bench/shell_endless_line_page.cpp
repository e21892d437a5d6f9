// A worker writing 200 MB of text with no line feed at all, through the whole
// shell (setup, commands, the output readers, event delivery, the bridge) to
// a listener on a page in the real window. The figures: the shell process's
// memory growth (PSS after the run, and its peak RSS growth), the web content
// process's, how many events the page got and how large the largest was.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/webview/support/test_page.h"
#include "core/json.h"
#include "shell/setup.h"
#include "support/program_memory.h"
#include "webview/app.h"

namespace {

using namespace vantor;
namespace fs = std::filesystem;

// Measures time and memory while a page receives kBytes of unbroken text. The page's begin call
// takes the baseline and returns the byte count, sidecar_start passes through to the shell's own
// handler, and report takes the closing figures and quits the app. After that the benchmark loop
// reads the report and the sampler and fills in its counters.
constexpr long long kBytes = 200'000'000;
// Two parent_path steps lead from this source to the directory that holds bench, then down to the
// fixtures.
const std::string kAppRoot = (fs::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "approot").string();


// Listens before it asks for the count, so no early event is lost. finish waits for both the done
// line and the exact total, as either may come last; with a different total no report is sent.
// Lengths are UTF-16 units, so they equal bytes only for ASCII text.
constexpr const char* kPage = R"JS(
(async () => {
  const V = window.__VANTOR__;
  let want = 0, bytes = 0, events = 0, largest = 0, done = false, finished = false, t0 = 0;
  const finish = () => {
    if (finished || !done || bytes !== want) return;
    finished = true;
    V.invoke('report', { ms: performance.now() - t0, bytes, events, largest });
  };
  V.listen('vantor://runner', (p) => {
    if (p.stream === 'out') {
      bytes += p.line.length;
      events++;
      if (p.line.length > largest) largest = p.line.length;
    } else if (p.line === 'endless-done') done = true;
    finish();
  });
  want = await V.invoke('begin');
  t0 = performance.now();
  try {
    await V.invoke('sidecar_start', { name: 'worker', apiBase: 'fixture:endless:' + want });
  } catch (e) {
    V.invoke('report', { error: String(e) });
  }
})();
)JS";

// For a line such as "VmHWM:  123456 kB", substr(6) drops the label, and stol skips the blanks and
// stops at the unit, giving 123456; without such a line the result is 0.
long hwm_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void BM_EndlessLineToPageListener(benchmark::State& state) {
    fs::path data = fs::temp_directory_path() / ("vantor-bench-endless-" + std::to_string(::getpid()));
    fs::create_directories(data);
    ::setenv("LOCALAPPDATA", data.c_str(), 1);
    ::setenv("VANTOR_APP_ROOT", kAppRoot.c_str(), 1);
    for (auto _ : state) {
        vantor::testing::TestAssets assets;
        assets.add_script_page(kPage);
        Json report;
        bench::ProgramMemory before, after;
        long hwm_before = 0, hwm_after = 0;
        std::unique_ptr<bench::PeakSampler> sampler;
        // The handler holds references to the locals above; declared before app, they are
        // destroyed after it.
        auto app = webview::App::create(
            [&](webview::App& a, webview::Request& req, Answer r) {
                if (req.command == "begin") {
                    before = bench::program_memory();
                    hwm_before = hwm_kib();
                    sampler = std::make_unique<bench::PeakSampler>();
                    r.resolve(std::to_string(kBytes));
                    return;
                }
                if (req.command != "report") return shell::handle_command(a, req, std::move(r));
                after = bench::program_memory();
                hwm_after = hwm_kib();
                report = req.args;
                r.resolve("null");
                a.quit();
                return;
            },
            shell::setup);
        bool ok = vantor::testing::run_with_watchdog(app, vantor::testing::test_config(assets), std::chrono::seconds(600));
        if (!ok || report.contains("error") || !report.contains("ms")) {
            state.SkipWithError(report.contains("error") ? report["error"].get<std::string>().c_str() : "no report");
            break;
        }
        auto peak = sampler ? sampler->finish() : bench::ProgramMemory{};
        // The page's own span, begun after begin has answered, so window start-up is left out:
        // 2500 ms becomes 2.5 s.
        state.SetIterationTime(report["ms"].get<double>() / 1000.0);
        state.counters["bytes"] = report["bytes"].get<double>();
        state.counters["events"] = report["events"].get<double>();
        state.counters["largest_event_line"] = report["largest"].get<double>();
        state.counters["shell_pss_growth_MiB"] = (after.shell_kib - before.shell_kib) / 1024.0;
        state.counters["shell_pss_peak_growth_MiB"] = (peak.shell_kib - before.shell_kib) / 1024.0;
        state.counters["shell_peak_rss_growth_MiB"] = (hwm_after - hwm_before) / 1024.0;
        state.counters["web_pss_peak_growth_MiB"] = (peak.web_kib - before.web_kib) / 1024.0;
    }
    fs::remove_all(data);
}
// One iteration, because the process's high-water mark does not fall back: a second pass would
// start from the first one's peak and show too little growth.
BENCHMARK(BM_EndlessLineToPageListener)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
