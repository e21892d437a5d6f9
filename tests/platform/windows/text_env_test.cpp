// UTF-16 conversions, the environment, the data directory, error texts and
// command-line quoting of the Windows layer.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <regex>

#include "platform/canonical_path.h"
#include "platform/data_dir.h"
#include "platform/env.h"
#include "platform/executable_path.h"
#include "platform/os_error.h"
#include "platform/windows/win_process.h"
#include "platform/windows/win_text.h"
#include "support/windows/win_test_support.h"

namespace vantor::platform {
namespace {

using wintest::ScopedEnv;

TEST(WinText, Utf16ToUtf8ReplacesOnlyUnpairedSurrogates) {
    struct Case {
        std::wstring in;
        std::string lossy;
        bool strict_ok;
    };
    const Case cases[] = {
        {L"AnyDesk.exe", "AnyDesk.exe", true},
        {L"\u4E2D\u6587.exe", "\xE4\xB8\xAD\xE6\x96\x87.exe", true},
        {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80", true},       // a pair
        {std::wstring{L'a', wchar_t(0xD83D), L'b'}, "a\xEF\xBF\xBD" "b", false},           // lone high
        {std::wstring{L'a', wchar_t(0xDE00)}, "a\xEF\xBF\xBD", false},                     // lone low
        {std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD", false},  // reversed
        {std::wstring{wchar_t(0xD83D)}, "\xEF\xBF\xBD", false},                           // high at the end
        {L"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::narrow_lossy(c.in), c.lossy);
        auto strict = win::narrow_strict(c.in);
        EXPECT_EQ(strict.has_value(), c.strict_ok) << c.lossy;
        if (strict) {
            EXPECT_EQ(*strict, c.lossy);
        }
    }
    EXPECT_EQ(win::widen("\xE4\xB8\xAD\xF0\x9F\x98\x80"), (std::wstring{L'\u4E2D', wchar_t(0xD83D), wchar_t(0xDE00)}));
}

TEST(WinEnv, ValuesAbsentEmptyUnicodeAndInvalid) {
    {
        ScopedEnv e(L"VANTOR_T_VAR", std::nullopt);
        EXPECT_FALSE(env_var("VANTOR_T_VAR").has_value());
    }
    {
        ScopedEnv e(L"VANTOR_T_VAR", L"");
        auto v = env_var("VANTOR_T_VAR");
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, "");
    }
    {
        ScopedEnv e(L"VANTOR_T_VAR", L"C:\\Users\\\u5F20\u4E09\\AppData\\Local");
        EXPECT_EQ(env_var("VANTOR_T_VAR"), "C:\\Users\\\xE5\xBC\xA0\xE4\xB8\x89\\AppData\\Local");
    }
    {
        std::wstring long_value(5000, L'x');
        ScopedEnv e(L"VANTOR_T_VAR", long_value);
        EXPECT_EQ(env_var("VANTOR_T_VAR"), std::string(5000, 'x'));
    }
    {
        ScopedEnv e(L"VANTOR_T_VAR", std::wstring{L'a', wchar_t(0xD800)});
        EXPECT_FALSE(env_var("VANTOR_T_VAR").has_value());
        EXPECT_EQ(env_var_raw("VANTOR_T_VAR"), "a\xEF\xBF\xBD");
    }
    {
        ScopedEnv e(L"VANTOR_T_VAR", std::nullopt);
        EXPECT_FALSE(env_var_raw("VANTOR_T_VAR").has_value());
    }
}

TEST(WinEnv, DataBaseIsLocalAppDataElseCurrentDirectory) {
    {
        ScopedEnv e(L"LOCALAPPDATA", L"C:\\data\\\u5F20");
        EXPECT_EQ(local_data_base().native(), L"C:\\data\\\u5F20");
    }
    {
        ScopedEnv e(L"LOCALAPPDATA", std::nullopt);
        EXPECT_EQ(local_data_base(), std::filesystem::path("."));
    }
    {
        ScopedEnv e(L"LOCALAPPDATA", std::wstring{wchar_t(0xDC00)});
        EXPECT_EQ(local_data_base(), std::filesystem::path("."));
    }
}

TEST(WinErrors, OsErrorAndHresultForms) {
    const std::string missing = os_error_text(ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(missing.ends_with(" (os error 2)")) << missing;
    EXPECT_GT(missing.size(), std::string(" (os error 2)").size());
    EXPECT_EQ(missing.find('\r'), std::string::npos);
    EXPECT_EQ(missing.find('\n'), std::string::npos);

    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(last_os_error(), 5);

    const std::string denied = win::hresult_text(E_ACCESSDENIED);
    EXPECT_TRUE(std::regex_match(denied, std::regex(".+ \\(0x80070005\\)"))) << denied;
    // No message for this code: the code alone.
    EXPECT_EQ(win::hresult_text(static_cast<HRESULT>(0xA0DEF00D)), "0xA0DEF00D");
}

TEST(WinProcess, QuotingRoundTripsThroughTheSystemParser) {
    const std::vector<std::wstring> args = {
        L"plain", L"two words", L"", L"tab\there", L"quote\"inside", L"trailing\\", L"dir with space\\",
        L"back\\\\\"slash", L"C:\\Program Files\\vantor\\workers\\collector\\runner.mjs", L"\u4E2D\u6587 \u8DEF\u5F84",
        L"--api", L"http://127.0.0.1:8710/?a=1&b=\"2\""};
    std::wstring cmd = win::command_line(L"C:\\Program Files\\node.exe", args);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(cmd.c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(argc, static_cast<int>(args.size()) + 1);
    EXPECT_STREQ(argv[0], L"C:\\Program Files\\node.exe");
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(std::wstring(argv[i + 1]), args[i]) << i;
    LocalFree(argv);

    EXPECT_EQ(win::quote_argument(L"simple"), L"simple");
    EXPECT_EQ(win::quote_argument(L""), L"\"\"");
    EXPECT_TRUE(win::system_program(L"rundll32.exe").ends_with(L"\\rundll32.exe"));
    EXPECT_GT(win::system_program(L"rundll32.exe").size(), std::wstring(L"\\rundll32.exe").size());
}

TEST(WinPaths, ExecutableAndCanonicalForms) {
    auto exe = executable_path();
    ASSERT_TRUE(exe.has_value());
    EXPECT_EQ(exe->filename(), wintest::this_executable().filename());
    EXPECT_TRUE(exe->is_absolute());

    wintest::TempDir dir;
    std::filesystem::create_directories(dir.path() / "a" / "workers");
    auto c = canonical_path(dir.path() / "a" / "workers" / ".." / ".." / "a");
    ASSERT_TRUE(c.has_value());
    EXPECT_TRUE(c->native().starts_with(L"\\\\?\\")) << c->native();
    EXPECT_EQ(c->filename(), std::filesystem::path("a"));
    EXPECT_TRUE(std::filesystem::exists(*c / "workers"));
    EXPECT_FALSE(canonical_path(dir.path() / "missing").has_value());
}

}  // namespace
}  // namespace vantor::platform
