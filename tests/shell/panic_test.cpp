// Panics end up in the client log, two lines, with the previous hook still run.
#include <signal.h>

#include <gtest/gtest.h>

#include "core/guarded.h"
#include "core/panic.h"
#include "core/thread.h"
#include "platform/fatal_signals.h"
#include "shell/client_log.h"
#include "shell/panic_hook.h"
#include "shell/support/shell_env.h"
#include "webview/app.h"
#include "webview/support/test_page.h"

using namespace vantor;
using vantor::testing::entry_text;
using vantor::testing::read_lines;
using vantor::testing::ScopedEnv;
using vantor::testing::TempDir;

namespace {

// The page makes one call and ignores its answer, since the process has to end inside that
// command.
constexpr const char* kPage = "window.__VANTOR__.invoke('boom', {});";

[[noreturn]] void window_with_panicking_command() {
    // SIGALRM kills a child that hangs for 120 seconds, which is not the exit code 101 the test
    // asks for.
    alarm(120);
    shell::install_panic_hook();
    vantor::testing::TestAssets assets;
    assets.add_script_page(kPage);
    auto app = webview::App::create(
        [](webview::App&, webview::Request& req, Answer r) {
            if (req.command == "boom") panic("boom in command");
            r.reject("未知命令: " + req.command);
        },
        nullptr);
    (void)app->run(vantor::testing::test_config(assets));
    // Code 3 cannot be mistaken for the expected 101, so a loop that returns fails the test.
    std::_Exit(3);  // the loop must not end normally
}

// An entry is a timed header, which entry_text strips of its time, followed by the bare message on
// the next line. With fewer than two lines the loop body does not run, and the last check fails.
void expect_panic_entry(const std::vector<std::string>& lines, const std::string& message) {
    bool found = false;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        auto text = entry_text(lines[i]);
        if (!text || !text->starts_with("PANIC: panicked at ")) continue;
        found = true;
        EXPECT_NE(text->find("panic_test.cpp:"), std::string::npos) << *text;
        EXPECT_TRUE(text->ends_with(":")) << *text;  // file:line:column:
        EXPECT_EQ(lines[i + 1], message);
    }
    EXPECT_TRUE(found);
}

TEST(Panic, InCommandEndsTheProcessAfterLoggingAndTheDefaultReport) {
    // In this style the child runs the test binary afresh and repeats this body up to EXPECT_EXIT.
    // Both processes must therefore arrive at the same directory, or the parent would read a log
    // the child never wrote.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir tmp("panic-death", true);
    ScopedEnv env("LOCALAPPDATA", tmp.path().string());
    // The default hook's report on standard error proves the chain went on.
    EXPECT_EXIT(window_with_panicking_command(), ::testing::ExitedWithCode(101),
                "panicked at [^\n]*panic_test\\.cpp:[0-9]+:[0-9]+:\nboom in command");
    expect_panic_entry(read_lines(tmp.path() / "vantor" / "client.log"), "boom in command");
}

TEST(Panic, InThreadPoisonsItsLockAndEndsOnlyThatThread) {
    TempDir tmp("panic");
    ScopedEnv env("LOCALAPPDATA", tmp.path().string());
    shell::install_panic_hook();
    Guarded<int> slot(1);
    ::testing::internal::CaptureStderr();
    auto handle = spawn_thread(
        [&] {
            auto lock = slot.lock();
            **lock = 2;
            // The lock is still held here, so the panic leaves through it and slot ends up
            // poisoned.
            panic("boom in thread");
        },
        ThreadOptions{.detached = false});
    ASSERT_TRUE(handle.has_value());
    // A thread that panicked joins as false. Joining first also means its report and log entry are
    // complete before they are read.
    EXPECT_FALSE(handle->join());
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("boom in thread"), std::string::npos) << report;
    expect_panic_entry(read_lines(tmp.path() / "vantor" / "client.log"), "boom in thread");

    auto write = slot.with([](int& v) { v = 3; });
    ASSERT_FALSE(write.has_value());
    EXPECT_EQ(write.error(), "锁失败");
    EXPECT_FALSE(slot.lock().has_value());  // readers give their empty answer
}

TEST(Panic, FatalSignalLeavesAnEntry) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir tmp("signal-death", true);
    auto log = tmp.path() / "client.log";
    EXPECT_EXIT(
        {
            platform::install_fatal_signal_log(log);
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    auto lines = read_lines(log);
    // A signal leaves one line with no message line after it, so expect_panic_entry does not fit.
    // KilledBySignal above also proves that logging does not swallow the signal.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(entry_text(lines[0]), "PANIC: fatal signal SIGSEGV (11)");
}

}  // namespace
