// Events reaching a page listener: one producer thread emits N events with an
// 80-byte line each (1,000,000 and 3,000,000, each in a process of its own);
// the page counts them and checks order. Prints events per second and the
// memory of the whole program (PSS summed over the shell and the web
// engine's processes): the web content process before, after and at its
// peak, and once it has settled, so growth that stays in the page shows.
//   xvfb-run -a bench_webview_events [N]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "../tests/support/test_assets.h"
#include "core/json.h"
#include "support/program_memory.h"
#include "webview/app.h"

using namespace vantor;

namespace {

constexpr const char* kPage = R"JS(
let n = 0, ordered = true, want = 0;
window.__VANTOR__.listen('vantor://runner', (p) => {
  if (p.seq !== n) ordered = false;
  n++;
  if (n === want) window.__VANTOR__.invoke('done', { n, ordered });
});
window.__VANTOR__.invoke('ready', {}).then((w) => { want = w; });
)JS";

}  // namespace

int run(long total) {
    vantor::testing::TestAssets assets;
    assets.add_script_page(kPage);
    webview::AppConfig cfg;
    webview::WindowConfig w;
    w.title = "events";
    cfg.windows = {w};
    cfg.assets = assets.span();

    std::thread producer, settle;
    std::chrono::steady_clock::time_point t0, t1;
    bench::ProgramMemory before, after, settled;
    std::unique_ptr<bench::PeakSampler> sampler;
    Json result;
    const std::string line(80, 'x');
    auto app = webview::App::create(
        [&](webview::App& app, webview::Request& req, Answer r) {
            if (req.command == "ready") {
                before = bench::program_memory();
                sampler = std::make_unique<bench::PeakSampler>();
                auto sink = app.events();
                t0 = std::chrono::steady_clock::now();
                producer = std::thread([sink, &line, total] {
                    for (long i = 0; i < total; ++i) {
                        Json p = Json::object();
                        p["line"] = line;
                        p["seq"] = i;
                        p["stream"] = "stdout";
                        sink->emit("vantor://runner", to_compact(p));
                    }
                });
                r.resolve(std::to_string(total));
                return;
            } else if (req.command == "done") {
                t1 = std::chrono::steady_clock::now();
                result = req.args;
                after = bench::program_memory();
                settle = std::thread([&settled, &app] {
                    settled = bench::settled_memory();
                    app.quit();
                });
            } else {
                return r.reject("未知命令: " + req.command);
            }
            r.resolve("null");
            return;
        },
        nullptr);
    (void)app->run(cfg);
    if (producer.joinable()) producer.join();
    if (settle.joinable()) settle.join();
    auto peak = sampler ? sampler->finish() : bench::ProgramMemory{};
    double secs = std::chrono::duration<double>(t1 - t0).count();
    const double mib = 1024.0;
    std::printf("%ld events of an 80-byte line: %.0f events/s reached the page listener (%s)\n", total,
                total / secs, result.value("ordered", false) ? "all in order" : "OUT OF ORDER");
    std::printf("  web content process PSS: %.1f MiB before, %.1f at the end, %.1f settled, %.1f at peak: "
                "grew %.1f MiB at the end, %.1f settled (peak %.1f)\n",
                before.web_kib / mib, after.web_kib / mib, settled.web_kib / mib, peak.web_kib / mib,
                (after.web_kib - before.web_kib) / mib, (settled.web_kib - before.web_kib) / mib,
                (peak.web_kib - before.web_kib) / mib);
    std::printf("  of which anonymous and shared memory (the page's own; the rest is mapped files): %.1f MiB before, "
                "%.1f at the end, %.1f settled, %.1f at peak: grew %.1f MiB at the end, %.1f settled (peak %.1f)\n",
                before.web_private_kib / mib, after.web_private_kib / mib, settled.web_private_kib / mib,
                peak.web_private_kib / mib, (after.web_private_kib - before.web_private_kib) / mib,
                (settled.web_private_kib - before.web_private_kib) / mib,
                (peak.web_private_kib - before.web_private_kib) / mib);
    std::printf("  whole program PSS (shell + engine processes): %.1f MiB before, %.1f at the end, %.1f settled, "
                "%.1f at peak; shell process grew %.1f MiB\n",
                before.total_kib / mib, after.total_kib / mib, settled.total_kib / mib, peak.total_kib / mib,
                (after.shell_kib - before.shell_kib) / mib);
    std::fflush(stdout);
    return result.value("n", 0L) == total ? 0 : 1;
}

// Without an argument: 1,000,000 then 3,000,000, each in a fresh process so
// that no engine process of the first run is counted in the second.
int main(int argc, char** argv) {
    // With an argument the run happens in this very process; this is also how the child processes
    // started below enter.
    if (argc > 1) return run(std::atol(argv[1]));
    int rc = 0;
    for (const char* n : {"1000000", "3000000"}) {
        // The path names this process by its number because std::system goes through a shell,
        // where /proc/self/exe would be that shell's or its child's program.
        std::string cmd = "'/proc/" + std::to_string(::getpid()) + "/exe' " + n;
        // std::system waits for the child, so the runs don't overlap. The statuses are or-ed
        // together: a failure in the first run still shows after a good second one.
        rc |= std::system(cmd.c_str());
    }
    return rc == 0 ? 0 : 1;
}