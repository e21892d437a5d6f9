// A worker killed from outside while it streams, with the page keeping up or
// lagging behind. Every line the worker got into its pipe before it died
// reaches the page, in order; both readers end; the worker is reaped and
// stays registered until sidecar_cancel removes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "commands/command_table.h"
#include "shell/support/fault_env.h"
#include "sidecar/support/processes.h"
#include "sidecar/support/sinks.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using faults::invoke;
using sidecar::testing::eventually;
using sidecar::testing::GatedSink;

// Writes "L<n>" lines for ever, 50 at a time. Pipe writes are synchronous
// here, so once a write returns its lines are in the pipe; only then is the
// count recorded in the progress file. "burst" on stderr after the first 1000.
constexpr const char* kWorker = R"JS(
import { writeFileSync } from 'node:fs';
const progress = process.env.VANTOR_FAULT_PROGRESS;
let n = 0;
const tick = () => {
  let chunk = '';
  for (let k = 0; k < 50; k++) chunk += 'L' + (n++) + '\n';
  process.stdout.write(chunk);
  writeFileSync(progress, String(n));
  if (n === 1000) process.stderr.write('burst\n');
  setImmediate(tick);
};
tick();
)JS";

class WorkerRoot {
public:
    WorkerRoot() {
        root_ = fs::temp_directory_path() / ("vantor-fault-worker-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "workers" / "collector");
        std::ofstream(root_ / "workers" / "collector" / "runner.mjs") << kWorker;
        ::setenv("VANTOR_APP_ROOT", root_.c_str(), 1);
        ::setenv("VANTOR_FAULT_PROGRESS", progress().c_str(), 1);
    }
    ~WorkerRoot() {
        ::unsetenv("VANTOR_APP_ROOT");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path progress() const { return root_ / "progress"; }
    long written() const {
        std::ifstream in(progress());
        long n = 0;
        in >> n;
        return n;
    }

private:
    fs::path root_;
};

TEST(WorkerFault, KilledWhileStreaming) {
    for (bool page_lags : {false, true}) {
        SCOPED_TRACE(page_lags ? "page lagging behind" : "page keeping up");
        WorkerRoot root;
        auto sink = std::make_shared<GatedSink>();
        if (!page_lags) sink->open();
        AppState state;
        commands::CommandContext ctx{.state = &state, .events = sink};
        auto pid = invoke(ctx, "sidecar_start", {{"name", "worker"}});
        ASSERT_TRUE(pid) << pid.error();

        // Well into the stream (and, when the page lags, with the reader held
        // in emit and the pipe filling up), the worker is killed.
        ASSERT_TRUE(eventually([&] { return root.written() >= 1000; }));
        if (page_lags) {
            ASSERT_TRUE(eventually([&] { return sink->waiting() == 1; }));
        }
        ASSERT_EQ(::kill(pid->get<pid_t>(), SIGKILL), 0);
        ASSERT_TRUE(eventually([&] { return !sidecar::testing::is_running(pid->get<long>()); }));
        const long written = root.written();
        sink->open();
        ctx.events.reset();
        ASSERT_TRUE(sidecar::testing::readers_done(sink)) << "a reader did not end after the worker died";

        auto lines = sink->lines("out");
        ASSERT_GE(static_cast<long>(lines.size()), written) << "lines in the pipe were lost";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string want = "L";
            want += std::to_string(i);
            // The very last line may be cut where the kill struck.
            if (i + 1 == lines.size() && lines[i] != want) {
                EXPECT_TRUE(want.starts_with(lines[i])) << lines[i];
            }
            else ASSERT_EQ(lines[i], want);
        }

        EXPECT_TRUE(eventually([&] { return sidecar::testing::gone(pid->get<long>()); })) << "left a zombie";
        EXPECT_EQ(*invoke(ctx, "sidecar_list"), Json::array({Json::array({"worker", *pid})}));
        EXPECT_EQ(*invoke(ctx, "sidecar_cancel", {{"name", "worker"}}), true);
        EXPECT_EQ(*invoke(ctx, "sidecar_list"), Json::array());
    }
}

}  // namespace
}  // namespace vantor
