// Cancel against descendants that try to get away, and against processes
// that are not ours but hold the worker's pipes. Each case runs under every
// way a worker is held: its guard alone, control groups we make below our
// own, and a scope from the service manager (a stand-in on a private bus);
// the group ways where this system lets us make groups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/worker_containment.h"
#include "sidecar/launcher.h"
#include "sidecar/support/processes.h"
#include "sidecar/support/sinks.h"
#include "sidecar/support/standin_service_manager.h"
#include "support/linux/private_bus.h"

extern char** environ;

namespace vantor::sidecar {
namespace {

namespace fs = std::filesystem;
using platform::WorkerContainment;
using testing::eventually;
using testing::marked_processes;

const std::string kFixtureRoot = VANTOR_FIXTURES_DIR "/approot";
const std::string kForkChain = VANTOR_FIXTURE_PROGRAMS_DIR "/fork_chain";

// What one case's fork chains need: a mark on their command lines, a stop
// file that ends them whatever happens to the code under test, beat files.
class ChainSetting {
public:
    ChainSetting() {
        static int n = 0;
        mark_ = "vantor-chain-mark-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
        dir_ = fs::temp_directory_path() / mark_;
        fs::create_directories(dir_);
        ::setenv("VANTOR_TEST_FORK_CHAIN", kForkChain.c_str(), 1);
        ::setenv("VANTOR_TEST_MARK", mark_.c_str(), 1);
        ::setenv("VANTOR_TEST_STOP", (dir_ / "stop").c_str(), 1);
        ::setenv("VANTOR_TEST_BEAT", (dir_ / "beat").c_str(), 1);
    }
    // Whatever the code under test left: chains stop by themselves, and a
    // sleeper is ended by its mark.
    ~ChainSetting() {
        std::ofstream(dir_ / "stop") << "stop\n";
        eventually([&] {
            for (long p : marked_processes(mark_)) ::kill(static_cast<pid_t>(p), SIGKILL);
            return marked_processes(mark_).empty();
        });
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& mark() const { return mark_; }
    bool beating(int chain) const { return fs::exists(dir_ / ("beat." + std::to_string(chain))); }

private:
    std::string mark_;
    fs::path dir_;
};

#define START_OR_SKIP(mode)                      \
    do {                                         \
        if (!start(mode)) {                      \
            if (!skip.empty()) GTEST_SKIP() << skip; \
            return;                              \
        }                                        \
    } while (0)

class Containment : public ::testing::TestWithParam<WorkerContainment> {
protected:
    void SetUp() override {
        platform::choose_worker_containment_for_test(GetParam());
        if (GetParam() != WorkerContainment::scope) return;
        // The service manager on a bus of the test's own, making its scopes
        // where this system lets us make groups.
        auto root = testing::writable_cgroup2_root();
        if (!root) GTEST_SKIP() << "no cgroup v2 hierarchy we may write, for the stand-in service manager";
        bus_.emplace();
        if (bus_->address().empty()) GTEST_SKIP() << "no dbus-daemon";
        manager_.emplace(bus_->address(), *root);
        ASSERT_TRUE(manager_->owns_name());
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_address_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    }
    void TearDown() override {
        platform::choose_worker_containment_for_test(std::nullopt);
        if (!bus_) return;
        if (old_address_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", old_address_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        manager_.reset();
        bus_.reset();
    }

    // Starts the fixture worker in `mode`; false when it did not start, or
    // (with `skip` set) could not be held the way this instance tests.
    bool start(const std::string& mode) {
        auto pid = start_sidecar(registry_, sink_, "worker", "fixture:" + mode, AppRootSource{kFixtureRoot, std::nullopt});
        EXPECT_TRUE(pid) << pid.error();
        if (!pid) return false;
        WorkerContainment held = WorkerContainment::guard;
        registry_.with([&](auto& map) { held = platform::containment_of(*map.at("worker").process); });
        if (held != GetParam()) {
            cancel_sidecar(registry_, "worker");
            skip = "no control group of our own to be had here (neither the root of a cgroup v2 hierarchy we "
                   "may write, nor one delegated to us)";
            return false;
        }
        worker_ = *pid;
        guard_ = testing::parent_of(*pid);
        EXPECT_NE(guard_, static_cast<long>(::getpid())) << "the worker is not held by a guard";
        if (GetParam() != WorkerContainment::guard) {
            // A worker that has ended already says nothing.
            auto groups = testing::proc_file(worker_, "cgroup");
            std::istringstream in(groups.value_or(""));
            std::string line, group;
            while (std::getline(in, line))
                if (line.starts_with("0::")) group = line.substr(3);
            if (groups) {
                EXPECT_TRUE(group.ends_with("/tree")) << "the worker runs in " << group;
            }
        }
        if (manager_) {
            auto seen = manager_->seen();
            EXPECT_EQ(seen.pids, std::vector<guint32>{static_cast<guint32>(guard_)}) << "the scope holds the guard";
            EXPECT_TRUE(seen.delegate) << "the scope's group is delegated to us";
            EXPECT_EQ(seen.mode, "fail");
            EXPECT_EQ(seen.collect_mode, "inactive-or-failed");
            EXPECT_TRUE(seen.unit.starts_with("vantor-worker-") && seen.unit.ends_with(".scope")) << seen.unit;
        }
        return true;
    }

    std::string skip;

    bool sees(const std::string& line) {
        return eventually([&] {
            for (auto& l : sink_->lines("out"))
                if (l == line) return true;
            return false;
        });
    }

    long number_after(const std::string& prefix) {
        long value = -1;
        eventually([&] {
            for (auto& l : sink_->lines("out"))
                if (l.starts_with(prefix)) value = std::stol(l.substr(prefix.size()));
            return value > 0;
        });
        return value;
    }

    // Right after a cancel: nothing of the tree runs on, and soon nothing is
    // left of it, the guard included; the readers have ended.
    void expect_tree_gone(const ChainSetting& chains) {
        for (long p : marked_processes(chains.mark()))
            EXPECT_TRUE(testing::doomed(p)) << p << " runs on after the cancel, and no kill is on its way";
        EXPECT_TRUE(eventually([&] { return marked_processes(chains.mark()).empty(); }))
            << marked_processes(chains.mark()).size() << " descendants survived the cancel";
        EXPECT_TRUE(eventually([&] { return testing::gone(worker_); })) << "the worker is left, or a zombie";
        EXPECT_TRUE(eventually([&] { return testing::gone(guard_); })) << "the worker's guard is left, or a zombie";
        EXPECT_TRUE(testing::readers_done(sink_));
    }

    std::optional<vantor::testing::PrivateBus> bus_;
    std::optional<testing::StandInServiceManager> manager_;
    std::optional<std::string> old_address_;
    SidecarRegistry registry_;
    std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
    long worker_ = -1, guard_ = -1;
};

TEST_P(Containment, CancelEndsForkChains) {
    for (int count : {1, 4}) {
        SCOPED_TRACE(std::to_string(count) + " chains");
        ChainSetting chains;
        START_OR_SKIP("chains:" + std::to_string(count));
        ASSERT_TRUE(sees("chains started"));
        for (int i = 0; i < count; ++i) ASSERT_TRUE(eventually([&] { return chains.beating(i); })) << "chain " << i;

        EXPECT_EQ(cancel_sidecar(registry_, "worker"), Result<bool>(true));
        expect_tree_gone(chains);
        sink_ = std::make_shared<testing::RecordingSink>();
    }
}

// The worker ends by itself and leaves a descendant that holds none of its
// pipes; the entry stays, and its cancel still ends that descendant.
TEST_P(Containment, CancelEndsWhatAnEndedWorkerLeftBehind) {
    for (const char* kind : {"sleeper", "chain"}) {
        SCOPED_TRACE(kind);
        ChainSetting chains;
        START_OR_SKIP(std::string("leave-detached:") + kind);
        ASSERT_GT(number_after("detached "), 0);
        ASSERT_TRUE(eventually([&] { return !testing::is_running(worker_); })) << "the worker did not end";
        // A chain's links live for a moment each, so a scan of the process
        // table may miss every one of them: the chain says it runs by its beat.
        const bool chain = std::string(kind) == "chain";
        ASSERT_TRUE(eventually([&] { return chain ? chains.beating(0) : !marked_processes(chains.mark()).empty(); }))
            << "the descendant did not start";
        EXPECT_EQ(list_sidecars(registry_).size(), 1u);

        EXPECT_EQ(cancel_sidecar(registry_, "worker"), Result<bool>(true));
        expect_tree_gone(chains);
        sink_ = std::make_shared<testing::RecordingSink>();
    }
}

// A process of ours that is not the worker's: it opens an end of the
// worker's output pipe through /proc, as any process of the same user may.
pid_t start_holder(long worker, int stream) {
    std::string end = "/proc/" + std::to_string(worker) + "/fd/" + std::to_string(stream);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 5, end.c_str(), O_WRONLY, 0);
    char sleep_path[] = "/bin/sleep", arg[] = "60";
    char* argv[] = {sleep_path, arg, nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, sleep_path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool holds(pid_t pid) {
    std::error_code ec;
    return fs::is_symlink("/proc/" + std::to_string(pid) + "/fd/5", ec);
}

// Ends it with SIGTERM and answers the signal it died of: SIGKILL means
// someone else (the code under test) got to it first.
int end_holder(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST_P(Containment, CancelLeavesOthersThatHoldTheWorkersPipes) {
    struct Case {
        const char* what;
        int stream;
    };
    const Case cases[] = {{"standard output reopened through /proc", 1}, {"standard error reopened through /proc", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChainSetting chains;
        START_OR_SKIP("sleep");
        ASSERT_TRUE(sees("ready " + std::to_string(worker_)));
        pid_t holder = start_holder(worker_, c.stream);
        ASSERT_GT(holder, 0);
        ASSERT_TRUE(eventually([&] { return holds(holder); }));

        EXPECT_EQ(cancel_sidecar(registry_, "worker"), Result<bool>(true));
        EXPECT_TRUE(eventually([&] { return testing::gone(worker_) && testing::gone(guard_); }));
        // The holder keeps its end, and still the readers end.
        EXPECT_TRUE(testing::readers_done(sink_)) << "a reader waits on a pipe only an outsider holds";
        EXPECT_TRUE(holds(holder));
        EXPECT_EQ(end_holder(holder), SIGTERM) << "cancel killed a process that only held the worker's pipe";
        sink_ = std::make_shared<testing::RecordingSink>();
    }
}

// A worker that ends by itself while an outsider holds its pipe: what it
// wrote arrives whole, and then the readers end.
TEST_P(Containment, ReadersEndWithTheTreeThoughAnOutsiderHoldsThePipe) {
    ChainSetting chains;
    START_OR_SKIP("write-when-told:2000");
    ASSERT_TRUE(sees("ready " + std::to_string(worker_)));
    pid_t holder = start_holder(worker_, 1);
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(eventually([&] { return holds(holder); }));
    std::ofstream(std::string(std::getenv("VANTOR_TEST_STOP")) + ".go") << "go\n";

    EXPECT_TRUE(testing::readers_done(sink_)) << "a reader waits on a pipe only an outsider holds";
    auto out = sink_->lines("out");
    ASSERT_EQ(out.size(), 2001u);
    EXPECT_EQ(out.back(), "line 1999");
    EXPECT_TRUE(eventually([&] { return testing::gone(worker_) && testing::gone(guard_); }));
    EXPECT_EQ(end_holder(holder), SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Held, Containment,
                         ::testing::Values(WorkerContainment::guard, WorkerContainment::cgroup, WorkerContainment::scope),
                         [](const auto& info) {
                             switch (info.param) {
                                 case WorkerContainment::guard: return std::string("ByGuard");
                                 case WorkerContainment::cgroup: return std::string("ByOwnControlGroup");
                                 case WorkerContainment::scope: return std::string("ByServiceManagerScope");
                             }
                             return std::string();
                         });

}  // namespace
}  // namespace vantor::sidecar
