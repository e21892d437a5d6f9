// The app origin under the shared navigation rule, and when the start-failure dialog may wait for a person.
#include <gtest/gtest.h>

#include "support/windows/win_test_support.h"
#include "webview/windows/start_failure.h"
#include "webview/navigation_policy.h"
#include "webview/windows/web_origin.h"

namespace {

using namespace vantor::webview::win;

// The shared navigation rule with the origin this backend serves under.
TEST(WebViewOrigin, OnlyPagesOfTheWindowsAppOriginAreAppDocuments) {
    // The origin constant has no trailing slash, so one is added here to form the address of the
    // app's root.
    vantor::webview::NavigationPolicy policy(std::string(kWebViewAppOrigin) + "/", "default-src 'self'");
    const struct {
        const char* url;
        bool app;
    } cases[] = {
        {"https://app.vantor.invalid/", true},
        {"https://app.vantor.invalid/index.html#/gads", true},
        {"https://APP.vantor.invalid/index.html", true},
        {"https://app.vantor.invalid:443/index.html", true},
        {"https://app.vantor.invalid.evil.example/", false},
        {"https://app.vantor.invalid:8443/", false},
        {"http://app.vantor.invalid/", false},
        {"file:///C:/a.html", false},
        {"", false},
    };
    // Both questions must get the same answer for a top-level page. The rows show that the host is
    // compared without regard to case and that 443 counts as the default https port, while another
    // port, another scheme, a longer host that merely begins with ours, and an empty address are
    // refused.
    for (const auto& c : cases) {
        EXPECT_EQ(policy.is_app_document(c.url), c.app) << c.url;
        EXPECT_EQ(policy.allows(c.url, vantor::webview::FrameScope::top), c.app) << c.url;
    }
}

TEST(StartFailure, NamesWhatIsMissingAndWhatToDo) {
    // The reason handed in must come back word for word after its label, next to the advice for
    // this kind of problem.
    std::wstring none = start_failure_text({StartProblem::no_runtime, "找不到 WebView2 运行时"});
    EXPECT_NE(none.find(L"Microsoft Edge WebView2 运行时"), std::wstring::npos);
    EXPECT_NE(none.find(L"请安装 WebView2 运行时"), std::wstring::npos);
    EXPECT_NE(none.find(L"原因：找不到 WebView2 运行时"), std::wstring::npos);
    std::wstring broken = start_failure_text({StartProblem::environment_failed, "x (0x80070005)"});
    // The folder is shown with its environment variable unexpanded, so the text is the same for
    // every user.
    EXPECT_NE(broken.find(L"%LOCALAPPDATA%\\vantor\\webview"), std::wstring::npos);
    EXPECT_NE(broken.find(L"原因：x (0x80070005)"), std::wstring::npos);
}

TEST(StartFailure, NoDialogWhenStandardErrorIsCapturedOrWhenAskedNotTo) {
    {
        vantor::wintest::ScopedEnv quiet(L"VANTOR_NO_DIALOG", L"1");
        EXPECT_FALSE(start_failure_dialog_wanted());
    }
    // With the variable out of the way, the answers below depend on the standard error handle.
    vantor::wintest::ScopedEnv unset(L"VANTOR_NO_DIALOG", std::nullopt);
    vantor::wintest::TempDir dir;
    HANDLE file = CreateFileW((dir.path() / L"err.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE old = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, file);
    EXPECT_FALSE(start_failure_dialog_wanted());
    HANDLE r = nullptr, w = nullptr;
    // A pipe is what a parent process passes when it collects a child's output; nothing is written
    // to it here.
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    SetStdHandle(STD_ERROR_HANDLE, w);
    EXPECT_FALSE(start_failure_dialog_wanted());
    // A program started from the desktop has no standard error at all.
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    EXPECT_TRUE(start_failure_dialog_wanted());
    // Put back before the handles are closed, so that standard error does not refer to a closed
    // handle.
    SetStdHandle(STD_ERROR_HANDLE, old);
    CloseHandle(r);
    CloseHandle(w);
    CloseHandle(file);
}

}  // namespace
