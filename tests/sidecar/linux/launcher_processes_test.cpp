// Starting, listing and cancelling real Node workers: processes, signals,
// /proc and pid reuse as Linux has them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "sidecar/launcher.h"
#include "sidecar/support/processes.h"
#include "sidecar/support/sinks.h"

// Handed to posix_spawn so that a bystander gets this process's environment.
extern char** environ;

namespace vantor::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::readers_done;

const std::string kFixtureRoot = VANTOR_FIXTURES_DIR "/approot";
// The path the worker is expected to receive as its first argument.
const std::string kScript = kFixtureRoot + "/workers/collector/runner.mjs";

AppRootSource root_at(const std::string& root) { return AppRootSource{root, std::nullopt}; }

// The pid keeps test processes running side by side apart, and the counter keeps directories
// within one process apart. Removal takes an error_code because a throw from the destructor would
// end the test program.
class TempDir {
public:
    TempDir() {
        static int n = 0;
        path_ = fs::temp_directory_path() / ("vantor-sidecar-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The stream is a temporary, so the file is flushed and closed at the end of its statement. That
// matters for programs: Linux refuses to execute a file that is still open for writing.
void write_file(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    // Replaces the whole mode, giving 0744: the owner may run the file, others may only read it.
    if (executable) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Polls the recorded output until a line starts with the prefix, so "grandchild 4711" with the
// prefix "grandchild " gives 4711. If no such line comes in time the answer is -1, which is why
// callers assert a value above 0 before they signal or inspect that pid.
long wait_for_number_after(testing::RecordingSink& sink, const std::string& prefix) {
    long value = -1;
    eventually([&] {
        for (auto& l : sink.lines("out"))
            if (l.starts_with(prefix)) {
                value = std::stol(l.substr(prefix.size()));
                return true;
            }
        return false;
    });
    return value;
}

TEST(Launcher, WorkerGetsScriptApiBaseAndRunsInTheRoot) {
    struct Case {
        const char* what;
        std::optional<std::string> api_base;
        std::string expected;
    };
    // An absent base and an empty one are different inputs: only nullopt is replaced by the
    // default, while an empty string reaches the script as an empty argument.
    const Case cases[] = {
        {"absent or null", std::nullopt, "http://127.0.0.1:8710"},
        {"empty is passed as given", std::string(), ""},
        {"given", std::string("http://10.0.0.2:9000"), "http://10.0.0.2:9000"},
    };
    for (const auto& c : cases) {
        SidecarRegistry registry;
        auto sink = std::make_shared<testing::RecordingSink>();
        auto pid = start_sidecar(registry, sink, "worker", c.api_base, root_at(kFixtureRoot));
        ASSERT_TRUE(pid) << pid.error();
        // Waiting for the readers first means the output is complete, so the exact line count
        // below is meaningful.
        ASSERT_TRUE(readers_done(sink));
        auto out = sink->lines("out");
        ASSERT_EQ(out.size(), 1u) << c.what;
        auto seen = nlohmann::json::parse(out[0]);
        EXPECT_EQ(seen["args"], nlohmann::json({kScript, "--api", c.expected})) << c.what;
        // The root is made canonical because a process reports its working directory with symbolic
        // links resolved.
        EXPECT_EQ(fs::path(seen["cwd"].get<std::string>()), fs::canonical(kFixtureRoot)) << c.what;
    }
}

// The worker runs in the root, so the script must not be looked up relative
// to the root a second time.
TEST(Launcher, RelativeRootStillFindsTheScript) {
    std::string relative = fs::relative(kFixtureRoot).string();
    // Guards the premise: with an absolute path the test would pass without trying the relative
    // case.
    ASSERT_FALSE(fs::path(relative).is_absolute());
    SidecarRegistry registry;
    auto sink = std::make_shared<testing::RecordingSink>();
    auto pid = start_sidecar(registry, sink, "worker", std::nullopt, root_at(relative));
    ASSERT_TRUE(pid) << pid.error();
    ASSERT_TRUE(readers_done(sink));
    auto out = sink->lines("out");
    // On failure the worker's first error line is shown, since a script that was not found leaves
    // standard output empty.
    ASSERT_EQ(out.size(), 1u) << (sink->lines("err").empty() ? "" : sink->lines("err")[0]);
    auto seen = nlohmann::json::parse(out[0]);
    EXPECT_EQ(fs::path(seen["args"][0].get<std::string>()), fs::canonical(kScript));
    EXPECT_EQ(fs::path(seen["cwd"].get<std::string>()), fs::canonical(kFixtureRoot));
}

TEST(Launcher, RuntimeFromTheRootBeforeTheSearchPath) {
    struct Case {
        bool runtime_dir, root_node;
        std::string expected_first_line;
    };
    const Case cases[] = {
        {true, true, "runtime/node"},
        {false, true, "node in root"},
    };
    for (const auto& c : cases) {
        TempDir root;
        write_file(root.path() / "workers" / "collector" / "runner.mjs", "");
        if (c.runtime_dir) write_file(root.path() / "runtime" / "node", "#!/bin/sh\necho runtime/node\n", true);
        if (c.root_node) write_file(root.path() / "node", "#!/bin/sh\necho node in root\n", true);
        SidecarRegistry registry;
        auto sink = std::make_shared<testing::RecordingSink>();
        auto pid = start_sidecar(registry, sink, "worker", std::nullopt, root_at(root.path().string()));
        ASSERT_TRUE(pid) << pid.error();
        ASSERT_TRUE(readers_done(sink));
        EXPECT_EQ(sink->lines("out"), std::vector<std::string>{c.expected_first_line});
    }
    // Neither file: "node" from the search path, the case the other tests run on.
}

TEST(Launcher, StartFailureGivesTheSystemText) {
    TempDir root;
    write_file(root.path() / "workers" / "collector" / "runner.mjs", "");
    // The file is chosen because it exists, although it cannot run. The start must then fail and
    // not fall back to a node from the search path. With no execute bit set, the kernel refuses it
    // even to root.
    write_file(root.path() / "node", "not a program\n");  // present, not executable
    SidecarRegistry registry;
    auto r = start_sidecar(registry, std::make_shared<testing::RecordingSink>(), "worker", std::nullopt,
                           root_at(root.path().string()));
    ASSERT_FALSE(r);
    // Error 13 is EACCES on Linux, followed through to the text the user sees.
    EXPECT_EQ(r.error(), "启动 worker 失败: Permission denied (os error 13)");
    // A failed start must leave no entry behind.
    EXPECT_EQ(list_sidecars(registry), Json::array());
}

TEST(Registry, SecondStartReplacesTheEntryAndCancelEmptiesIt) {
    SidecarRegistry registry;
    auto sink = std::make_shared<testing::RecordingSink>();
    // The api base is passed through to the script as given, so the tests use it to choose what
    // the fixture worker does.
    auto first = start_sidecar(registry, sink, "worker", "fixture:sleep", root_at(kFixtureRoot));
    auto second = start_sidecar(registry, sink, "worker", "fixture:sleep", root_at(kFixtureRoot));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // The list holds pairs of name and pid, so a second pid of 4242 gives [["worker",4242]].
    EXPECT_EQ(list_sidecars(registry), Json::parse(R"([["worker",)" + std::to_string(*second) + "]]"));

    EXPECT_EQ(cancel_sidecar(registry, "worker"), Result<bool>(true));
    EXPECT_EQ(list_sidecars(registry), Json::array());
    EXPECT_TRUE(eventually([&] { return !testing::is_running(*second); }));
    EXPECT_TRUE(testing::is_running(*first)) << "the older worker runs on, out of reach";
    // The answer tells whether an entry was there to cancel. The first cancel removed it, so a
    // repeat gets the same false as a name that was never started.
    EXPECT_EQ(cancel_sidecar(registry, "worker"), Result<bool>(false));
    EXPECT_EQ(cancel_sidecar(registry, "never-started"), Result<bool>(false));

    ::kill(static_cast<pid_t>(*first), SIGKILL);
    // The older worker is no longer in the registry, so the test had to kill it by hand before its
    // reader could end.
    EXPECT_TRUE(readers_done(sink));
    EXPECT_TRUE(eventually([&] { return testing::gone(*first) && testing::gone(*second); }));
}

TEST(Cancel, EndsTheWorkersWholeTree) {
    SidecarRegistry registry;
    auto sink = std::make_shared<testing::RecordingSink>();
    auto pid = start_sidecar(registry, sink, "worker", "fixture:grandchild", root_at(kFixtureRoot));
    ASSERT_TRUE(pid) << pid.error();
    long grandchild = wait_for_number_after(*sink, "grandchild ");
    ASSERT_GT(grandchild, 0);
    // Without this check a grandchild that had died early would pass for one that cancel ended.
    ASSERT_TRUE(testing::is_running(grandchild));

    EXPECT_EQ(cancel_sidecar(registry, "worker"), Result<bool>(true));
    EXPECT_TRUE(eventually([&] { return !testing::is_running(grandchild); })) << "grandchild survived";
    EXPECT_TRUE(readers_done(sink));
    // Gone asks for more than not running: a dead worker that has not been waited for keeps its
    // entry in the process table.
    EXPECT_TRUE(eventually([&] { return testing::gone(*pid); })) << "worker left as a zombie";
    // Reached with a live process only when the expectation above failed; it keeps a failed run
    // from leaving strays.
    if (testing::is_running(grandchild)) ::kill(static_cast<pid_t>(grandchild), SIGKILL);
}

// Descendants that left the worker's process group (setsid) and whose
// parent may be gone: cancel still ends them, so the pipes reach their end.
TEST(Cancel, EndsDescendantsThatLeftTheGroup) {
    SidecarRegistry registry;
    auto sink = std::make_shared<testing::RecordingSink>();
    auto pid = start_sidecar(registry, sink, "worker", "fixture:escapers", root_at(kFixtureRoot));
    ASSERT_TRUE(pid) << pid.error();
    // The worker prints both pids itself. Once a parent is gone, the process table no longer links
    // an orphan to the worker, so the number has to come from the output.
    const long escapers[] = {wait_for_number_after(*sink, "session "), wait_for_number_after(*sink, "orphan ")};
    for (long p : escapers) {
        ASSERT_GT(p, 0);
        ASSERT_TRUE(testing::is_running(p));
        // Confirms that they really changed session. A session holds whole process groups, so a
        // signal to the worker's group cannot reach them.
        EXPECT_NE(::getsid(static_cast<pid_t>(p)), ::getsid(static_cast<pid_t>(*pid))) << p << " still in the worker's session";
    }

    EXPECT_EQ(cancel_sidecar(registry, "worker"), Result<bool>(true));
    for (long p : escapers) EXPECT_TRUE(eventually([&] { return !testing::is_running(p); })) << p << " survived";
    EXPECT_TRUE(readers_done(sink)) << "something still holds the pipes";
    EXPECT_TRUE(eventually([&] { return testing::gone(*pid); })) << "worker left as a zombie";
    for (long p : escapers)
        if (testing::is_running(p)) ::kill(static_cast<pid_t>(p), SIGKILL);
}

// The worker ended by itself and its child, in a session of its own, holds
// its pipes: cancel still ends it, as a member of the worker's tree.
TEST(Cancel, EndsWhatStillHoldsThePipesOfAnEndedWorker) {
    SidecarRegistry registry;
    auto sink = std::make_shared<testing::RecordingSink>();
    auto pid = start_sidecar(registry, sink, "worker", "fixture:leave-holder", root_at(kFixtureRoot));
    ASSERT_TRUE(pid) << pid.error();
    long holder = wait_for_number_after(*sink, "holder ");
    ASSERT_GT(holder, 0);
    // The order sets up the case: first the worker is seen to have ended, then the holder is seen
    // to be still running, so the cancel below finds an entry whose own process is dead.
    ASSERT_TRUE(eventually([&] { return !testing::is_running(*pid); })) << "the worker did not end";
    ASSERT_TRUE(testing::is_running(holder));

    EXPECT_EQ(cancel_sidecar(registry, "worker"), Result<bool>(true));
    EXPECT_TRUE(eventually([&] { return !testing::is_running(holder); })) << "the pipes' holder survived";
    EXPECT_TRUE(readers_done(sink));
    EXPECT_TRUE(eventually([&] { return testing::gone(*pid); })) << "worker left as a zombie";
    if (testing::is_running(holder)) ::kill(static_cast<pid_t>(holder), SIGKILL);
}

// The end of a worker and the end of its entry are separate events: the process is reaped without
// any call from here, while the entry stays until a cancel takes it out.
TEST(Cancel, WorkerThatEndedByItselfIsReapedAndStaysListed) {
    SidecarRegistry registry;
    auto sink = std::make_shared<testing::RecordingSink>();
    auto pid = start_sidecar(registry, sink, "worker", "fixture:raw:" "6279650a", root_at(kFixtureRoot));
    ASSERT_TRUE(pid);
    ASSERT_TRUE(readers_done(sink));
    EXPECT_TRUE(eventually([&] { return testing::gone(*pid); })) << "zombie left behind";
    EXPECT_EQ(list_sidecars(registry).size(), 1u);
    // Still true although no process is left, because the answer is about the entry and not about
    // a kill.
    EXPECT_EQ(cancel_sidecar(registry, "worker"), Result<bool>(true));
    EXPECT_EQ(list_sidecars(registry), Json::array());
}

// A reader whose loop dies (here the sink throws as an allocation would)
// still reaps its worker.
TEST(Cancel, WorkerIsReapedWhenItsReaderFails) {
    struct ThrowingSink : EventSink {
        // Throws on every event, so the reader fails at the first one it tries to deliver.
        bool emit(std::string_view, std::string) override { throw std::bad_alloc(); }
    };
    SidecarRegistry registry;
    auto sink = std::make_shared<ThrowingSink>();
    auto pid = start_sidecar(registry, sink, "worker", "fixture:raw:" "6279650a", root_at(kFixtureRoot));
    ASSERT_TRUE(pid) << pid.error();
    EXPECT_TRUE(readers_done(sink));
    EXPECT_TRUE(eventually([&] { return testing::gone(*pid); })) << "zombie left behind";
}

// A process that is not ours but carries the registered number, in a process
// group of that number too, so a kill by number alone would hit it.
pid_t start_bystander() {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The group set on the next line is ignored without this flag.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group numbered like its own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    // The argument array wants pointers to writable characters, which string literals do not give.
    // The 60 seconds bound how long a bystander can outlive a broken test.
    char sleep_path[] = "/bin/sleep", arg[] = "60";
    char* argv[] = {sleep_path, arg, nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, sleep_path, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number directly, so rc decides, and -1 stands for no process.
    return rc == 0 ? pid : -1;
}

// Ends it with SIGTERM and answers the signal it died of: SIGKILL means
// someone else (the code under test) got to it first.
int end_bystander(pid_t pid) {
    ::kill(pid, SIGTERM);
    // The wait also reaps the child, which frees its pid; the retry loop below depends on that. A
    // status left at 0, or a normal exit because the sleep ran out, is answered as 0 and so
    // matches no signal.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The worker ended and the system really gave its pid to another process.
// Needs the right to choose the next pid (root in its pid namespace).
TEST(Cancel, LeavesAProcessThatReusedTheWorkersPidAlone) {
    SidecarRegistry registry;
    auto sink = std::make_shared<testing::RecordingSink>();
    auto pid = start_sidecar(registry, sink, "worker", "fixture:raw:" "6279650a", root_at(kFixtureRoot));
    ASSERT_TRUE(pid);
    ASSERT_TRUE(readers_done(sink));
    // The worker must be reaped, not merely dead: the kernel does not hand out a number that a
    // zombie still holds.
    ASSERT_TRUE(eventually([&] { return testing::gone(*pid); }));

    pid_t bystander = -1;
    for (int attempt = 0; attempt < 50 && bystander != static_cast<pid_t>(*pid); ++attempt) {
        // A bystander that got the wrong number is ended before the next try, so at most one is
        // alive at a time and none is left if the test skips below.
        if (bystander > 0) end_bystander(bystander);
        int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
        // The kernel gives out the number after the last one used, so to get 5000 again the file
        // must say 4999.
        std::string last = std::to_string(*pid - 1);
        // The write is tried only on an open descriptor and counts only if it took every digit.
        // Without the needed rights one of the two fails and the test is skipped.
        bool chosen = fd >= 0 && ::write(fd, last.data(), last.size()) == static_cast<ssize_t>(last.size());
        if (fd >= 0) ::close(fd);
        if (!chosen) GTEST_SKIP() << "cannot choose the next pid here";
        bystander = start_bystander();  // another process may win the pid meanwhile: try again
    }
    // All 50 tries may lose the race; the last bystander is then cleaned up and the case is
    // skipped, as nothing was shown either way.
    if (bystander != static_cast<pid_t>(*pid)) {
        if (bystander > 0) end_bystander(bystander);
        GTEST_SKIP() << "other processes kept taking the pid";
    }

    // The entry is removed and true comes back, though the process now carrying its pid must be
    // left alone.
    EXPECT_EQ(cancel_sidecar(registry, "worker"), Result<bool>(true));
    EXPECT_EQ(end_bystander(bystander), SIGTERM) << "cancel killed a process that only reused the pid";
}

// The same without privileges: the entry carries the bystander's pid but is
// bound to a worker that has ended, as if something else had reaped it.
TEST(Cancel, EntryBoundToAnEndedWorkerKillsNothing) {
    SidecarRegistry registry;
    auto sink = std::make_shared<testing::RecordingSink>();
    auto pid = start_sidecar(registry, sink, "worker", "fixture:raw:" "6279650a", root_at(kFixtureRoot));
    ASSERT_TRUE(pid);
    ASSERT_TRUE(readers_done(sink));
    ASSERT_TRUE(eventually([&] { return testing::gone(*pid); }));

    // Started only after the real worker has gone, and never put into the registry by a start, so
    // a signal sent by pid or group is the only way cancel could hit it.
    pid_t bystander = start_bystander();
    ASSERT_GT(bystander, 0);
    registry.with([&](auto& map) {
        auto& entry = map.at("worker");
        // The new entry is built in full from the old process object before the assignment
        // replaces that object. It pairs the bystander's number with the binding to the ended
        // worker, so the number and the binding disagree.
        entry = SidecarEntry{static_cast<std::uint32_t>(bystander),
                             platform::WorkerProcess::rebound_for_test(*entry.process,
                                                                       static_cast<std::uint32_t>(bystander))};
    });

    EXPECT_EQ(cancel_sidecar(registry, "worker"), Result<bool>(true));
    // SIGTERM proves the bystander was still alive when this test ended it; a kill from cancel
    // would show as SIGKILL.
    EXPECT_EQ(end_bystander(bystander), SIGTERM) << "cancel killed a process that only carries the registered pid";
}

}  // namespace
}  // namespace vantor::sidecar
