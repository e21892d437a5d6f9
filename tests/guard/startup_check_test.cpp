/*
 * Checks which environment variables count as a way around the startup guard and how they are
 * reported. Each environment is a plain map handed to scan_bypass_env through a lookup function,
 * so the real environment is not touched. The findings then go through startup_check,
 * refusal_reason and to_json, which must agree with each other.
 */
#include <gtest/gtest.h>

#include <map>

#include "guard/startup_check.h"

using namespace vantor;
using platform::Os;

namespace {

// The lookup keeps a variable that is set but empty apart from one that is absent: the first
// returns an empty string, the second nullopt.
guard::BypassFindings scan(const std::map<std::string, std::string>& env, Os os) {
    return guard::scan_bypass_env(
        [&](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        },
        os);
}

TEST(StartupCheck, FindingsPerEnvironment) {
    // An inspector server variable counts even when empty, whereas GTK_DEBUG counts only if its
    // list contains interactive, in either letter case. port is expected only where a debugging
    // server or port is requested, not for every finding.
    struct Case {
        Os os;
        std::map<std::string, std::string> env;
        std::vector<std::string> names;
        bool port;
    } cases[] = {
        {Os::linux, {}, {}, false},
        {Os::linux, {{"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9222"}}, {"WEBKIT_INSPECTOR_SERVER"}, true},
        {Os::linux, {{"WEBKIT_INSPECTOR_HTTP_SERVER", ""}}, {"WEBKIT_INSPECTOR_HTTP_SERVER"}, true},
        {Os::linux, {{"GTK_DEBUG", "keybindings,Interactive"}}, {"GTK_DEBUG"}, false},
        {Os::linux, {{"GTK_DEBUG", "keybindings"}}, {}, false},
        {Os::linux,
         {{"WEBKIT_INSPECTOR_SERVER", "x"}, {"GTK_DEBUG", "interactive"}},
         {"GTK_DEBUG", "WEBKIT_INSPECTOR_SERVER"},
         true},
        // Another system's variables do not count.
        {Os::linux, {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\x"}}, {}, false},
        {Os::windows, {{"WEBKIT_INSPECTOR_SERVER", "x"}}, {}, false},
        {Os::windows,
         {{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--remote-debugging-port=9222"}},
         {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"},
         true},
        {Os::windows,
         {{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--auto-open-devtools-for-tabs"}},
         {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"},
         false},
        {Os::windows, {{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--disable-gpu"}}, {}, false},
        {Os::windows,
         {{"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", "p"}, {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "d"}},
         {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"},
         false},
    };
    for (const auto& c : cases) {
        auto f = scan(c.env, c.os);
        // Compares order as well as content.
        EXPECT_EQ(f.bypass_env, c.names);
        EXPECT_EQ(f.devtools_port, c.port);
        // A single finding is enough to refuse the start; with none the check succeeds.
        EXPECT_EQ(guard::startup_check(f).has_value(), c.names.empty());
    }
}

TEST(StartupCheck, ReasonNamesWhatWasFoundAndJsonKeepsOrder) {
    auto f = scan({{"WEBKIT_INSPECTOR_SERVER", "1"}, {"GTK_DEBUG", "interactive"}}, Os::linux);
    auto reason = guard::refusal_reason(f);
    EXPECT_NE(reason.find("GTK_DEBUG"), std::string::npos);
    EXPECT_NE(reason.find("WEBKIT_INSPECTOR_SERVER"), std::string::npos);
    EXPECT_NE(reason.find("远程调试端口"), std::string::npos);
    // The error is the same text refusal_reason gives, so the two cannot drift apart.
    EXPECT_EQ(guard::startup_check(f).error(), reason);
    EXPECT_EQ(to_compact(f.to_json()), R"({"bypass_env":["GTK_DEBUG","WEBKIT_INSPECTOR_SERVER"],"devtools_port":true})");
    // With no findings the reason is empty.
    EXPECT_EQ(guard::refusal_reason(guard::BypassFindings{}), "");
}

}  // namespace
