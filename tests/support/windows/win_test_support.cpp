/*
 * Lets the test executable play its own child processes, and gives the suites scoped directories,
 * scoped variables and process queries. While the statics are set up, g_helper reads kHelperVar: a
 * known mode does its work there and ends the process, anything else falls through to the normal
 * start. start_self_as is the other half, setting that variable and starting the same executable,
 * which inherits it.
 */
#include "support/windows/win_test_support.h"

#include <shellapi.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

namespace vantor::wintest {

namespace {

void write_all(HANDLE h, const std::string& s) {
    DWORD n = 0;
    WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

std::string utf8(const std::wstring& w) {
    // The first call only measures, the second fills. The length is passed explicitly, so no
    // terminator is counted or written.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// With `inherit_std`, the child gets our standard handles and so holds our pipes.
DWORD start_self_as(const wchar_t* mode, bool inherit_std = false) {
    // Set in this process and left set: CreateProcessW below gets no environment block, so the
    // child takes a copy of ours. The mode of the running helper was read earlier and does not
    // change.
    SetEnvironmentVariableW(kHelperVar, mode);
    // Quoted so that a path with spaces stays one argument, and held in a string of our own
    // because CreateProcessW may write to the command line.
    std::wstring cmd = L"\"" + this_executable().native() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (inherit_std) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, inherit_std ? TRUE : FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        return 0;
    // Closing the handles does not end the child; from here on it is known by its id alone. An id
    // of 0 means the start failed.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return pi.dwProcessId;
}

// Runs before main: a helper child never reaches the test runner.
const bool g_helper = [] {
    wchar_t mode[32] = {};
    DWORD n = GetEnvironmentVariableW(kHelperVar, mode, 32);
    // 0 means unset or empty; 32 or more is the size a longer value would need, and buf was not
    // filled with it. Both start the normal test run.
    if (n == 0 || n >= 32) return false;
    std::wstring m(mode, n);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (m == L"sleep") {
        Sleep(120000);
    } else if (m == L"echo") {
        int argc = 0;
        LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        for (int i = 1; i < argc; ++i) write_all(out, utf8(argv[i]) + "\n");
        LocalFree(argv);
        wchar_t cwd[MAX_PATH];
        DWORD c = GetCurrentDirectoryW(MAX_PATH, cwd);
        write_all(err, "cwd=" + utf8(std::wstring(cwd, c)) + "\n");
    } else if (m == L"tree") {
        // Started without our handles. Its id is written before the sleep, so a reader learns of
        // the grandchild while both processes still run.
        DWORD child = start_self_as(L"sleep");
        write_all(out, "child " + std::to_string(child) + "\n");
        Sleep(120000);
    } else if (m == L"orphan") {
        // The sleeper keeps our output pipes open after this process has ended, so a reader
        // waiting for end of file does not get it from our exit.
        DWORD child = start_self_as(L"sleep", true);
        write_all(out, "child " + std::to_string(child) + "\n");
    } else {
        return false;
    }
    ExitProcess(0);
}();

}  // namespace

TempDir::TempDir() {
    // The tick count advances in steps of several milliseconds, so two directories made within one
    // step differ only by this counter.
    static std::atomic<unsigned> counter{0};
    auto base = std::filesystem::temp_directory_path();
    path_ = base / (L"vantor-wintest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
    std::vector<wchar_t> buf(32768);
    // A variable that exists but is empty also returns 0. Clearing the error first leaves
    // ERROR_ENVVAR_NOT_FOUND as the sign of a missing one, so empty comes back as empty and
    // missing as missing.
    SetLastError(0);
    DWORD n = GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(buf.data(), n);
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

std::filesystem::path this_executable() {
    wchar_t buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
    return std::filesystem::path(std::wstring(buf, n));
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool process_ends_within(DWORD pid, DWORD ms) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;  // gone already
    DWORD rc = WaitForSingleObject(h, ms);
    CloseHandle(h);
    return rc == WAIT_OBJECT_0;
}

bool process_running(DWORD pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return false;
    // A wait of zero only polls: a process handle is signalled once the process ends, so a timeout
    // means it still runs.
    DWORD rc = WaitForSingleObject(h, 0);
    CloseHandle(h);
    return rc == WAIT_TIMEOUT;
}

}  // namespace vantor::wintest
