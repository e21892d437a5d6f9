// Crashes that never reach a panic still leave their "PANIC: " entry.
#include <gtest/gtest.h>
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <regex>

#include "platform/fatal_signals.h"
#include "support/windows/win_test_support.h"

namespace vantor::platform {
namespace {

// The death-test child runs the test body again: it finds the parent's log
// path in the environment it inherited.
std::filesystem::path shared_log(const wchar_t* var, std::optional<wintest::TempDir>& owner) {
    wchar_t buf[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableW(var, buf, MAX_PATH * 2);
    if (n > 0 && n < MAX_PATH * 2) return std::filesystem::path(std::wstring(buf, n));
    owner.emplace();
    auto p = owner->path() / "client.log";
    SetEnvironmentVariableW(var, p.c_str());
    return p;
}

TEST(WinFatal, AbortAndAccessViolationLeaveOneEntryEach) {
    struct Case {
        const wchar_t* var;
        void (*crash)();
        const char* pattern;
    };
    const Case cases[] = {
        {L"VANTOR_T_FATAL_ABORT", [] { std::abort(); }, "[0-9]{13,} PANIC: fatal signal SIGABRT \\(22\\)\n"},
        {L"VANTOR_T_FATAL_AV",
         [] {
             volatile int* p = nullptr;
             *p = 1;
         },
         "[0-9]{13,} PANIC: fatal exception EXCEPTION_ACCESS_VIOLATION \\(0xC0000005\\)\n"},
    };
    for (const auto& c : cases) {
        std::optional<wintest::TempDir> owner;
        const auto log = shared_log(c.var, owner);
        EXPECT_EXIT(
            {
                install_fatal_signal_log(log);
                c.crash();
            },
            [](int code) { return code != 0; }, "");
        const std::string text = wintest::read_file(log);
        EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << text;
        SetEnvironmentVariableW(c.var, nullptr);
    }
}

}  // namespace
}  // namespace vantor::platform
