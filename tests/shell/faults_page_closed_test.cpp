// The page closed while a worker streams: the main window goes away (with
// another window still open, or as the last one, which ends the event loop).
// Events then have nowhere to go and are dropped, but the readers go on
// reading, so the worker is never stuck on a full pipe nor cut off: it writes
// all its output, ends by itself and is reaped.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/json.h"
#include "shell/setup.h"
#include "sidecar/support/processes.h"
#include "sidecar/support/sinks.h"
#include "webview/app.h"
#include "webview/support/test_page.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using sidecar::testing::eventually;

constexpr long kLines = 50000;  // about 2.4 MB: far more than a pipe and the event queue hold

// Synchronous pipe writes: "done" is recorded only after the last line went
// into the pipe; a broken pipe is recorded as "broken".
constexpr const char* kWorker = R"JS(
import { writeFileSync } from 'node:fs';
const progress = process.env.VANTOR_FAULT_PROGRESS;
const total = 50000;
let n = 0;
process.stdout.on('error', () => { writeFileSync(progress, 'broken ' + n); process.exit(3); });
while (n < total) {
  let chunk = '';
  for (let k = 0; k < 500; k++) chunk += 'line ' + String(n++).padStart(8, '0') + ' ' + 'x'.repeat(30) + '\n';
  process.stdout.write(chunk);
}
writeFileSync(progress, 'done ' + n);
)JS";

// Starts the worker and reports its pid once the first lines have arrived.
constexpr const char* kPage = R"JS(
(async () => {
  const V = window.__VANTOR__;
  if (!V) return;
  let seen = 0, pid = null, told = false;
  V.listen('vantor://runner', () => {
    seen++;
    if (seen >= 100 && pid !== null && !told) { told = true; V.invoke('report', { pid, seen }); }
  });
  try {
    pid = await V.invoke('sidecar_start', { name: 'worker' });
  } catch (e) {
    V.invoke('report', { startError: String(e) });
  }
})();
)JS";

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PageClosedFault, WorkerStreamingWhenThePageCloses) {
    for (bool last_window : {false, true}) {
        SCOPED_TRACE(last_window ? "the last window closed" : "another window stays open");
        fs::path dir = fs::temp_directory_path() / ("vantor-fault-page-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "root" / "workers" / "collector");
        std::ofstream(dir / "root" / "workers" / "collector" / "runner.mjs") << kWorker;
        const fs::path progress = dir / "progress";
        ::setenv("LOCALAPPDATA", (dir / "data").c_str(), 1);
        ::setenv("VANTOR_APP_ROOT", (dir / "root").c_str(), 1);
        ::setenv("VANTOR_FAULT_PROGRESS", progress.c_str(), 1);

        vantor::testing::TestAssets assets;
        assets.add_script_page(kPage);
        auto config = vantor::testing::test_config(assets);
        if (!last_window) config.windows.push_back(vantor::testing::test_window("aux"));

        Json report;
        std::atomic<long> pid{-1};
        std::atomic<bool> stop_watch{false};
        std::thread watcher;
        std::shared_ptr<webview::App> app = webview::App::create(
            [&](webview::App& a, webview::Request& req, Answer r) {
                if (req.command != "report") return shell::handle_command(a, req, std::move(r));
                report = req.args;
                r.resolve("null");
                if (!report.contains("pid")) {
                    a.quit();
                    return;
                }
                pid = report["pid"].get<long>();
                // The user closes the main window while the worker streams.
                a.post([&a] {
                    if (auto* w = a.window("main")) w->close();
                });
                // With a window left, the loop runs on until the worker is done.
                if (!last_window)
                    watcher = std::thread([&, app = a.shared_from_this()] {
                        eventually([&] { return stop_watch || sidecar::testing::gone(pid); },
                                   std::chrono::seconds(90));
                        app->quit();
                    });
                return;
            },
            shell::setup);
        ::testing::internal::CaptureStderr();
        bool ran = vantor::testing::run_with_watchdog(app, std::move(config), std::chrono::seconds(120));
        ::testing::internal::GetCapturedStderr();
        stop_watch = true;
        if (watcher.joinable()) watcher.join();
        ASSERT_TRUE(ran) << "the window run did not end by itself";
        ASSERT_FALSE(report.contains("startError")) << report["startError"];
        ASSERT_GT(pid.load(), 0);

        EXPECT_TRUE(eventually([&] { return sidecar::testing::gone(pid); }, std::chrono::seconds(90)))
            << "the worker never ended: its output was not drained";
        EXPECT_EQ(read_text(progress), "done " + std::to_string(kLines)) << "the worker was cut off";
        app.reset();
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace vantor
