// The MSI cannot replace the program while it runs, so a copy of the program,
// started with --apply-update, waits for it to end, runs msiexec with the
// record's install mode, and starts the installed program again.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/executable_path.h"
#include "platform/os_error.h"
#include "platform/package_install.h"
#include "platform/windows/win_handle.h"
#include "platform/windows/win_process.h"
#include "platform/windows/win_text.h"

namespace vantor::platform {

namespace {

constexpr wchar_t kFlag[] = L"--apply-update";

std::string last_error() { return os_error_text(static_cast<int>(GetLastError())); }

bool start(const std::wstring& program, const std::vector<std::wstring>& args, win::UniqueHandle* process) {
    std::wstring cmd = win::command_line(program, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    if (process) process->reset(pi.hProcess);
    else CloseHandle(pi.hProcess);
    return true;
}

}  // namespace

Result<InstallStart> install_package(const std::filesystem::path& package, const std::string& mode,
                                     const InstallerPaths& paths) {
    if (mode != "passive" && mode != "quiet" && mode != "basicUi") return fail("不支持的安装方式：" + mode);
    auto own = executable_path();
    if (!own) return fail("无法确定本程序的位置");
    const std::filesystem::path self = paths.step_program.empty() ? *own : paths.step_program;
    const std::filesystem::path restart = paths.restart_program.empty() ? *own : paths.restart_program;
    // The copy runs from the private folder, so the installer may replace the original.
    std::filesystem::path step = package.parent_path() / L"vantor-update-step.exe";
    if (!CopyFileW(self.wstring().c_str(), step.wstring().c_str(), FALSE))
        return fail("无法准备更新：" + last_error());
    const std::vector<std::wstring> args{kFlag, package.wstring(), win::widen(mode),
                                         std::to_wstring(GetCurrentProcessId()), restart.wstring()};
    if (!start(step.wstring(), args, nullptr)) return fail("无法启动更新：" + last_error());
    return InstallStart{InstallStart::Kind::restarting, {}};
}

std::optional<int> run_update_step_if_asked() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return std::nullopt;
    std::vector<std::wstring> a(argv, argv + argc);
    LocalFree(argv);
    if (argc != 6 || a[1] != kFlag) return std::nullopt;
    const std::wstring &package = a[2], &mode = a[3], &program = a[5];
    const DWORD pid = static_cast<DWORD>(std::wcstoul(a[4].c_str(), nullptr, 10));
    const wchar_t* switch_for = mode == L"quiet" ? L"/quiet" : mode == L"basicUi" ? L"/qb" : L"/passive";

    // The program is ending; a minute is ample for it to close its window.
    if (win::UniqueHandle parent(OpenProcess(SYNCHRONIZE, FALSE, pid)); parent)
        WaitForSingleObject(parent.get(), 60'000);
    win::UniqueHandle msiexec;
    if (!start(win::system_program(L"msiexec.exe"), {L"/i", package, switch_for, L"/norestart"}, &msiexec)) return 1;
    WaitForSingleObject(msiexec.get(), INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(msiexec.get(), &code);
    // Installed (3010: a restart of Windows completes it) or not, the person
    // gets a program back: the new one, or the old one still in place.
    start(program, {}, nullptr);
    return static_cast<int>(code);
}

}  // namespace vantor::platform
