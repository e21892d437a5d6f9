// The host's origin test and when the start-failure dialog may wait for a person.
#include <gtest/gtest.h>

#include "support/win_test_support.h"
#include "webview/win/start_failure.h"
#include "webview/win/web_origin.h"

namespace {

using namespace vantor::webview::win;

TEST(WebViewOrigin, PagesOfTheOriginOnly) {
    const struct {
        const char* url;
        bool of_app;
    } cases[] = {
        {"https://app.vantor.invalid", true},
        {"https://app.vantor.invalid/", true},
        {"https://app.vantor.invalid/index.html#/gads", true},
        {"https://APP.vantor.invalid/index.html", true},
        {"https://app.vantor.invalid?x", true},
        {"https://app.vantor.invalid.evil.example/", false},
        {"https://app.vantor.invalid:8443/", false},
        {"http://app.vantor.invalid/", false},
        {"https://app.vantor.inv", false},
        {"file:///C:/a.html", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_page_of_origin(c.url, kWebViewAppOrigin), c.of_app) << c.url;
    EXPECT_FALSE(is_page_of_origin("https://app.vantor.invalid/", ""));
}

TEST(StartFailure, NamesWhatIsMissingAndWhatToDo) {
    std::wstring none = start_failure_text({StartProblem::no_runtime, "找不到 WebView2 运行时"});
    EXPECT_NE(none.find(L"Microsoft Edge WebView2 运行时"), std::wstring::npos);
    EXPECT_NE(none.find(L"请安装 WebView2 运行时"), std::wstring::npos);
    EXPECT_NE(none.find(L"原因：找不到 WebView2 运行时"), std::wstring::npos);
    std::wstring broken = start_failure_text({StartProblem::environment_failed, "x (0x80070005)"});
    // The variable is shown by name and not expanded, so the text is the same on each machine.
    EXPECT_NE(broken.find(L"%LOCALAPPDATA%\\vantor\\webview"), std::wstring::npos);
    EXPECT_NE(broken.find(L"原因：x (0x80070005)"), std::wstring::npos);
}

TEST(StartFailure, NoDialogWhenStandardErrorIsCapturedOrWhenAskedNotTo) {
    {
        vantor::wintest::ScopedEnv quiet(L"VANTOR_NO_DIALOG", L"1");
        EXPECT_FALSE(start_failure_dialog_wanted());
    }
    // Removes the variable for the rest of the test, so the results below depend on the standard
    // error handle alone.
    vantor::wintest::ScopedEnv unset(L"VANTOR_NO_DIALOG", std::nullopt);
    vantor::wintest::TempDir dir;
    HANDLE file = CreateFileW((dir.path() / L"err.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Kept so that the process gets its own handle back before the file and the pipe are closed.
    // Otherwise later output would go to a closed handle.
    HANDLE old = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, file);
    EXPECT_FALSE(start_failure_dialog_wanted());
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    SetStdHandle(STD_ERROR_HANDLE, w);
    EXPECT_FALSE(start_failure_dialog_wanted());
    // A program started from the desktop has no standard error at all.
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    EXPECT_TRUE(start_failure_dialog_wanted());
    SetStdHandle(STD_ERROR_HANDLE, old);
    CloseHandle(r);
    CloseHandle(w);
    CloseHandle(file);
}

}  // namespace
