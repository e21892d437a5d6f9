// Processes on Windows: worker children with piped output, the taskkill tree
// kill and its pid-reuse guard, the Toolhelp process names, rundll32 for
// links, and the session probes. Child processes are copies of this test
// executable in one of its helper modes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/process_list.h"
#include "platform/session_signals.h"
#include "platform/url_opener.h"
#include "platform/worker_process.h"
#include "support/windows/win_test_support.h"

namespace vantor::platform {
namespace {

using wintest::ScopedEnv;
using wintest::TempDir;

std::string read_all(PipeReadEnd& pipe) {
    std::string out;
    char buf[512];
    for (;;) {
        auto r = pipe.read(buf);
        if (r.status == ReadStatus::data) out.append(buf, r.bytes);
        else if (r.status != ReadStatus::interrupted) break;
    }
    return out;
}

std::string read_line(PipeReadEnd& pipe) {
    std::string out;
    char c;
    while (pipe.read(std::span<char>(&c, 1)).status == ReadStatus::data && c != '\n') out.push_back(c);
    return out;
}

std::string utf8_of(const std::filesystem::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

TEST(WinWorker, ArgumentsWorkingDirectoryAndBothPipes) {
    TempDir dir;
    ScopedEnv helper(wintest::kHelperVar, L"echo");
    const std::vector<std::string> args = {"C:\\app root\\workers\\collector\\runner.mjs", "--api", "", "a \"quoted\" arg",
                                           "trailing\\", "\xE4\xB8\xAD\xE6\x96\x87"};
    auto w = spawn_worker({utf8_of(wintest::this_executable()), args, dir.path()});
    ASSERT_TRUE(w.has_value()) << w.error();
    EXPECT_NE(w->process->pid(), 0u);
    std::string out = read_all(w->out);
    std::string err = read_all(w->err);
    std::string expected;
    for (const auto& a : args) expected += a + "\n";
    EXPECT_EQ(out, expected);
    auto canon = std::filesystem::canonical(dir.path());
    EXPECT_EQ(err, "cwd=" + utf8_of(canon) + "\n");
    EXPECT_TRUE(w->process->wait_exit(std::chrono::seconds(60)));
    EXPECT_FALSE(w->process->kill_tree());  // ended: nothing is signalled
    w->process->wait_and_reap();
}

TEST(WinWorker, BareNamesUseTheSearchPathAndFailuresCarryTheSystemText) {
    // "cmd" has no extension and no directory: found through the search path.
    auto w = spawn_worker({"cmd", {"/c", "echo", "found"}, {}});
    ASSERT_TRUE(w.has_value()) << w.error();
    EXPECT_EQ(read_all(w->out).substr(0, 5), "found");
    w->process->wait_and_reap();

    auto missing = spawn_worker({"C:\\no\\such\\node.exe", {"x"}, {}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().ends_with(")")) << missing.error();
    EXPECT_NE(missing.error().find(" (os error "), std::string::npos) << missing.error();
}

TEST(WinWorker, TaskkillEndsTheWholeTree) {
    ScopedEnv helper(wintest::kHelperVar, L"tree");
    auto w = spawn_worker({utf8_of(wintest::this_executable()), {}, {}});
    ASSERT_TRUE(w.has_value()) << w.error();
    const std::string line = read_line(w->out);
    ASSERT_TRUE(line.starts_with("child ")) << line;
    const DWORD child = static_cast<DWORD>(std::stoul(line.substr(6)));
    ASSERT_NE(child, 0u);
    ASSERT_TRUE(wintest::process_running(child));
    EXPECT_FALSE(w->process->wait_exit(std::chrono::milliseconds(0)));

    EXPECT_TRUE(w->process->kill_tree());
    EXPECT_TRUE(w->process->wait_exit(std::chrono::seconds(60)));
    EXPECT_TRUE(wintest::process_ends_within(child, 60000));
    // Both write ends went with the tree: the pipes reach their end.
    EXPECT_EQ(read_all(w->out), "");
    EXPECT_EQ(read_all(w->err), "");
    EXPECT_FALSE(w->process->kill_tree());
    w->process->wait_and_reap();
    EXPECT_FALSE(w->process->kill_tree());
}

// The worker ended (and was reaped) by itself, leaving a child that holds
// its pipes: cancel still ends that child through the job.
TEST(WinWorker, EndedWorkersJobStillEndsWhatHoldsItsPipes) {
    ScopedEnv helper(wintest::kHelperVar, L"orphan");
    auto w = spawn_worker({utf8_of(wintest::this_executable()), {}, {}});
    ASSERT_TRUE(w.has_value()) << w.error();
    const std::string line = read_line(w->out);
    ASSERT_TRUE(line.starts_with("child ")) << line;
    const DWORD child = static_cast<DWORD>(std::stoul(line.substr(6)));
    ASSERT_TRUE(w->process->wait_exit(std::chrono::seconds(60)));
    w->process->wait_and_reap();
    ASSERT_TRUE(wintest::process_running(child));

    EXPECT_FALSE(w->process->kill_tree()) << "the worker itself had ended";
    EXPECT_TRUE(wintest::process_ends_within(child, 60000));
    EXPECT_EQ(read_all(w->out), "");
    EXPECT_EQ(read_all(w->err), "");
}

// A bare name comes from the absolute entries of PATH only: a file of that
// name in the current directory is never started.
TEST(WinWorker, BareNameIsFoundOnThePathNeverInTheCurrentDirectory) {
    TempDir here, on_path;
    const wchar_t* probe = L"vantor-probe.exe";
    std::filesystem::copy_file(wintest::this_executable(), here.path() / probe);
    const std::wstring system = std::filesystem::path(wintest::this_executable()).root_path().native() +
                                L"windows\\system32";
    wchar_t old_cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, old_cwd);
    ASSERT_TRUE(SetCurrentDirectoryW(here.path().c_str()));
    ScopedEnv helper(wintest::kHelperVar, L"echo");
    struct Case {
        const char* what;
        std::wstring path;
        bool on_path_copy;
        bool starts;
    };
    const Case cases[] = {
        {"only in the current directory", system, false, false},
        {"only in the current directory, PATH naming it relatively", L".;" + system, false, false},
        {"on PATH too", on_path.path().native() + L";" + system, true, true},
    };
    for (const auto& c : cases) {
        if (c.on_path_copy) std::filesystem::copy_file(wintest::this_executable(), on_path.path() / probe);
        ScopedEnv path(L"PATH", c.path);
        auto w = spawn_worker({"vantor-probe", {"hello"}, {}});
        EXPECT_EQ(w.has_value(), c.starts) << c.what << (w ? "" : ": " + w.error());
        if (w) {
            EXPECT_EQ(read_all(w->out), "hello\n") << c.what;
            w->process->wait_and_reap();
        } else {
            EXPECT_NE(w.error().find("(os error 2)"), std::string::npos) << w.error();
        }
    }
    SetCurrentDirectoryW(old_cwd);
}

TEST(WinWorker, AHandleWhoseProcessEndedNeverKillsTheIdsNewOwner) {
    ScopedEnv helper(wintest::kHelperVar, L"sleep");
    auto gone = spawn_worker({utf8_of(wintest::this_executable()), {}, {}});
    auto bystander = spawn_worker({utf8_of(wintest::this_executable()), {}, {}});
    ASSERT_TRUE(gone.has_value() && bystander.has_value());
    ASSERT_TRUE(gone->process->kill_tree());
    ASSERT_TRUE(gone->process->wait_exit(std::chrono::seconds(60)));

    // The registry's entry after the system gave the id to the bystander.
    auto stale = WorkerProcess::rebound_for_test(*gone->process, bystander->process->pid());
    EXPECT_EQ(stale->pid(), bystander->process->pid());
    EXPECT_FALSE(stale->kill_tree());
    EXPECT_TRUE(wintest::process_running(bystander->process->pid()));

    // Bound to a live process but naming another id: still left alone.
    auto mismatched = WorkerProcess::rebound_for_test(*bystander->process, gone->process->pid());
    EXPECT_FALSE(mismatched->kill_tree());
    EXPECT_TRUE(wintest::process_running(bystander->process->pid()));

    EXPECT_TRUE(bystander->process->kill_tree());
    EXPECT_TRUE(bystander->process->wait_exit(std::chrono::seconds(60)));
}

TEST(WinProcessList, ToolhelpNamesKeepCaseAndExtension) {
    TempDir dir;
    const auto copy = dir.path() / "TeamViewer.EXE";
    std::filesystem::copy_file(wintest::this_executable(), copy);
    ScopedEnv helper(wintest::kHelperVar, L"sleep");
    auto w = spawn_worker({utf8_of(copy), {}, {}});
    ASSERT_TRUE(w.has_value()) << w.error();

    auto names = running_process_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "TeamViewer.EXE"), names.end());
    const std::string self = utf8_of(wintest::this_executable().filename());
    EXPECT_NE(std::find(names.begin(), names.end(), self), names.end()) << self;
    for (const auto& n : names) {
        EXPECT_FALSE(n.empty());
        EXPECT_EQ(n.find('\\'), std::string::npos) << n;  // names, not paths
    }
    EXPECT_TRUE(w->process->kill_tree());
    w->process->wait_and_reap();
}

TEST(WinUrlOpener, RundllHandsTheUrlToTheProtocolHandler) {
    const std::string url = "https://Example.COM/path?q=localhost%20x&lang=zh#frag";
    ASSERT_TRUE(open_url_in_browser(url));
    // Under the wine tier the handler chain ends in a recorder; wait for it.
    auto sink = std::getenv("VANTOR_WINE_URL_SINK");
    if (!sink) GTEST_SKIP() << "no recorder: rundll32 started, what it opened is not observed";
    // Wine's drive Z: is the Unix root.
    const std::filesystem::path p = std::filesystem::path(L"Z:\\") / std::filesystem::path(sink).relative_path();
    // Wine's handler lower-cases the host on the way; the rest arrives as sent.
    const std::string tail = "/path?q=localhost%20x&lang=zh#frag";
    std::string seen;
    for (int i = 0; i < 600 && seen.find(tail) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen = wintest::read_file(p);
    }
    EXPECT_NE(seen.find(tail), std::string::npos) << seen;
    EXPECT_NE(seen.find("https://"), std::string::npos) << seen;
}

TEST(WinSession, LocalInteractiveSessionProbes) {
    // The tests run in a local session with an unlocked desktop.
    EXPECT_FALSE(remote_session());
    EXPECT_FALSE(remote_session_query());
    EXPECT_FALSE(input_desktop_locked());
}

}  // namespace
}  // namespace vantor::platform
