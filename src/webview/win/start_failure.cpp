/*
 * Turns a start failure into a Chinese message and shows it in a modal box when somebody is likely
 * to be watching. show_start_failure() asks start_failure_dialog_wanted() first and only then
 * builds the text, which is chosen by the problem and ends with the technical reason.
 */
#include "webview/win/start_failure.h"

#include <windows.h>

#include "platform/env.h"
#include "platform/windows/win_text.h"

namespace vantor::webview::win {

std::wstring start_failure_text(const StartFailure& failure) {
    std::string text;
    if (failure.problem == StartProblem::no_runtime) {
        text =
            "vantor 无法启动：这台电脑上没有可用的 Microsoft Edge WebView2 运行时。\n\n"
            "请安装 WebView2 运行时（Evergreen 版），或请管理员代为安装，然后重新打开 vantor。"
            "Windows 11 和保持更新的 Windows 10 通常已自带该运行时。";
    } else if (failure.problem == StartProblem::runtime_too_old) {
        text = "vantor 无法启动：这台电脑上的 Microsoft Edge WebView2 运行时版本过旧（" + failure.found_version +
               "），vantor 至少需要 " + failure.needed_version +
               " 版。\n\n"
               "请更新 WebView2 运行时（Evergreen 版），或请管理员代为更新，然后重新打开 vantor。";
    } else if (failure.problem == StartProblem::browser_exited) {
        text =
            "vantor 已停止：WebView2 运行时的浏览器进程意外退出。\n\n"
            "请重新打开 vantor；如果反复出现，请修复或重新安装 Microsoft Edge WebView2 运行时。";
    } else {
        text =
            "vantor 无法启动：WebView2 运行时无法创建浏览器环境。\n\n"
            "请确认 %LOCALAPPDATA%\\vantor\\webview 可以写入，然后重新打开 vantor；"
            "如果仍然失败，请修复或重新安装 Microsoft Edge WebView2 运行时。";
    }
    text += "\n\n原因：" + failure.reason;
    return platform::win::widen(text);
}

bool start_failure_dialog_wanted() {
    if (auto v = platform::env_var_raw("VANTOR_NO_DIALOG"); v && !v->empty()) return false;
    // A windowed program started from the desktop usually has no standard error, and a null or
    // invalid handle leaves the dialog wanted. So does a console, whose type is FILE_TYPE_CHAR.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE) {
        DWORD type = GetFileType(err);
        if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) return false;
    }
    return true;
}

void show_start_failure(const StartFailure& failure) {
    if (!start_failure_dialog_wanted()) return;
    // browser_exited is the one problem worded as a stop of the program; the other three say it
    // could not start, matching the first line of the text.
    const wchar_t* title = failure.problem == StartProblem::browser_exited ? L"vantor 已停止" : L"vantor 无法启动";
    MessageBoxW(nullptr, start_failure_text(failure).c_str(), title,
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace vantor::webview::win
