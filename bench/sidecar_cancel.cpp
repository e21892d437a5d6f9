// Cancel against descendants that keep forking a successor and exiting
// (tests/fixtures/programs/fork_chain.c): how long sidecar_cancel takes to
// answer, how many links then still run on (neither ended nor with a kill on
// its way), and how long until no link of any chain is left (capped at 5 s;
// "links_left" counts those still there then; the time includes scans of
// /proc). Under the worker's guard alone and, where this system gives us
// one, in a control group of its own.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linux/worker_containment.h"
#include "sidecar/launcher.h"

namespace {

using namespace vantor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kAppRoot = (fs::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "approot").string();

// A /proc file; empty once the process has gone (a stream would throw).
std::string proc_file(const char* pid, const char* name) {
    int fd = ::open((std::string("/proc/") + pid + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[4096];
    ssize_t got = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return got > 0 ? std::string(buf, static_cast<std::size_t>(got)) : std::string();
}

// Neither a zombie nor with a SIGKILL on its way.
bool runs_on(const char* pid) {
    std::string status = proc_file(pid, "status");
    if (status.empty()) return false;
    auto state = status.find("State:\t");
    if (state != std::string::npos && (status[state + 7] == 'Z' || status[state + 7] == 'X')) return false;
    for (const char* key : {"SigPnd:\t", "ShdPnd:\t"}) {
        auto at = status.find(key);
        if (at != std::string::npos && (std::strtoull(status.c_str() + at + 8, nullptr, 16) & (1ull << (SIGKILL - 1))))
            return false;
    }
    return true;
}

// Links of the chains still there; with `running`, only those that run on.
int marked(const std::string& mark, bool running = false) {
    int n = 0;
    DIR* dir = ::opendir("/proc");
    while (dirent* e = dir ? ::readdir(dir) : nullptr) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        if (proc_file(e->d_name, "cmdline").find(mark) != std::string::npos && (!running || runs_on(e->d_name))) ++n;
    }
    if (dir) ::closedir(dir);
    return n;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void BM_CancelForkChains(benchmark::State& state) {
    const int chains = static_cast<int>(state.range(0));
    const bool cgroup = state.range(1) != 0;
    platform::choose_worker_containment_for_test(cgroup ? platform::WorkerContainment::cgroup
                                                        : platform::WorkerContainment::guard);
    static int round = 0;
    double cancel_ms = 0, gone_ms = 0, left = 0, running = 0;
    for (auto _ : state) {
        std::string mark = "vantor-bench-chain-" + std::to_string(::getpid()) + "-" + std::to_string(round++);
        fs::path dir = fs::temp_directory_path() / mark;
        fs::create_directories(dir);
        ::setenv("VANTOR_TEST_FORK_CHAIN", VANTOR_FORK_CHAIN, 1);
        ::setenv("VANTOR_TEST_MARK", mark.c_str(), 1);
        ::setenv("VANTOR_TEST_STOP", (dir / "stop").c_str(), 1);
        ::setenv("VANTOR_TEST_BEAT", (dir / "beat").c_str(), 1);
        sidecar::SidecarRegistry registry;
        auto pid = sidecar::start_sidecar(registry, nullptr, "worker", "fixture:chains:" + std::to_string(chains),
                                          {kAppRoot, std::nullopt});
        if (!pid) {
            state.SkipWithError(pid.error().c_str());
            return;
        }
        bool held_as_asked = true;
        registry.with([&](auto& map) {
            held_as_asked = (platform::containment_of(*map.at("worker").process) == platform::WorkerContainment::cgroup) == cgroup;
        });
        for (int i = 0; i < chains; ++i)
            while (!fs::exists(dir / ("beat." + std::to_string(i)))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the chains at full speed

        auto t0 = Clock::now();
        (void)sidecar::cancel_sidecar(registry, "worker");
        cancel_ms += ms_since(t0);
        running += marked(mark, true);
        int n = 0;
        while ((n = marked(mark)) > 0 && ms_since(t0) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gone_ms += ms_since(t0);
        left += n;

        std::ofstream(dir / "stop") << "stop\n";
        while (marked(mark) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fs::remove_all(dir);
        if (!held_as_asked) {
            state.SkipWithError("no control group of our own here");
            break;
        }
    }
    state.counters["cancel_ms"] = benchmark::Counter(cancel_ms, benchmark::Counter::kAvgIterations);
    state.counters["all_gone_ms"] = benchmark::Counter(gone_ms, benchmark::Counter::kAvgIterations);
    state.counters["running_after_cancel"] = benchmark::Counter(running, benchmark::Counter::kAvgIterations);
    state.counters["links_left"] = benchmark::Counter(left, benchmark::Counter::kAvgIterations);
    platform::choose_worker_containment_for_test(std::nullopt);
}

// {chains, control group}
BENCHMARK(BM_CancelForkChains)->ArgsProduct({{1, 4}, {0, 1}})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
