#include "guard/guard_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/worker_process.h"

namespace vantor::guard {
namespace {

namespace fs = std::filesystem;

TEST(GuardReport, KeysInTheirOrderAndInjectedInputFalse) {
    Json j = collect_guard_report("unknown").to_json();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"remote_session", "remote_session_wts", "input_desktop_locked",
                                              "suspicious_processes", "injected_input", "bypass_env",
                                              "devtools_port", "backend"}));
    EXPECT_EQ(j["injected_input"], false);
    EXPECT_TRUE(j["suspicious_processes"].is_array());
    EXPECT_TRUE(j["bypass_env"].is_array());
    EXPECT_TRUE(j["remote_session"].is_boolean());
    EXPECT_TRUE(j["devtools_port"].is_boolean());
}

TEST(GuardReport, CompactForm) {
    GuardReport r;
    r.suspicious_processes = {"anydesk.exe"};
    r.backend = "software";
    EXPECT_EQ(to_compact(r.to_json()),
              R"({"remote_session":false,"remote_session_wts":false,"input_desktop_locked":false,)"
              R"("suspicious_processes":["anydesk.exe"],"injected_input":false,"bypass_env":[],)"
              R"("devtools_port":false,"backend":"software"})");
}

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
