/*
 * Checks the JSON form of the guard report, once from a live scan and once from a report filled in
 * by hand.
 */
#include "guard/guard_report.h"

#include <gtest/gtest.h>

namespace vantor::guard {
namespace {

// The expected keys are not in alphabetical order, so the test fails if Json sorts them. Most live
// values depend on the machine, so only their types are checked; injected_input alone must be
// false.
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
    // The fields left unset show the defaults: false flags and an empty bypass_env.
    GuardReport r;
    r.suspicious_processes = {"anydesk.exe"};
    r.backend = "software";
    EXPECT_EQ(to_compact(r.to_json()),
              R"({"remote_session":false,"remote_session_wts":false,"input_desktop_locked":false,)"
              R"("suspicious_processes":["anydesk.exe"],"injected_input":false,"bypass_env":[],)"
              R"("devtools_port":false,"backend":"software"})");
}

}  // namespace
}  // namespace vantor::guard
