// The process scan against real processes started under watched names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "guard/guard_report.h"
#include "platform/worker_process.h"

namespace vantor::guard {
namespace {

namespace fs = std::filesystem;

// A real process under watched names: copies of sleep, as the scan sees them.
TEST(GuardReport, ScanSeesARealProcessUnderAWatchedName) {
    fs::path dir = fs::temp_directory_path() / ("vantor-guard-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::shared_ptr<platform::WorkerProcess>> started;
    for (const char* name : {"anydesk", "OBS64.exe", "OBS64.exe", "myobs64.exe"}) {
        if (!fs::exists(dir / name)) fs::copy_file("/bin/sleep", dir / name);
        auto w = platform::spawn_worker({(dir / name).string(), {"60"}, {}});
        ASSERT_TRUE(w) << w.error();
        started.push_back(w->process);
    }

    auto found = collect_guard_report("unknown").suspicious_processes;

    for (auto& p : started) {
        p->kill_tree();
        p->wait_and_reap();
    }
    fs::remove_all(dir);

    EXPECT_NE(std::find(found.begin(), found.end(), "anydesk"), found.end());
    EXPECT_EQ(std::count(found.begin(), found.end(), "obs64.exe"), 1);
    EXPECT_EQ(std::find(found.begin(), found.end(), "myobs64.exe"), found.end());
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
}

}  // namespace
}  // namespace vantor::guard
