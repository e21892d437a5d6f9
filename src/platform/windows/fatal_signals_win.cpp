#include "platform/fatal_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "platform/signal_safe_text.h"

// Crashes on Windows arrive as unhandled structured exceptions, and abort()
// (std::terminate included) as SIGABRT. Both handlers use only calls that are
// safe there: no allocation, no locks of ours; the path was prepared earlier.
namespace vantor::platform {

namespace {

wchar_t g_path[32768];
std::atomic<bool> g_installed{false};
std::atomic<bool> g_reported{false};
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

using signal_safe::put_hex8;
using signal_safe::put_number;
using signal_safe::put_text;

std::size_t put_time(char* buf, std::size_t pos) {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    unsigned long long ms = 0;
    // FILETIME counts 100 ns ticks from 1601 and this constant is 1970 on that scale, so the
    // result is Unix milliseconds. A clock set before 1970 gives 0 instead of wrapping around.
    // 25000000 ticks past it give 2 * 1000 + 5000000 / 10000 = 2500.
    if (ticks >= 116444736000000000ull) {
        ticks -= 116444736000000000ull;
        ms = ticks / 10000000ull * 1000ull + ticks % 10000000ull / 10000ull;
    }
    return put_number(buf, pos, ms);
}

void write_entry(const char* line, std::size_t len) {
    // Only the first fatal event is written: abort() inside a crash report
    // (or a second faulting thread) adds nothing useful.
    if (g_reported.exchange(true)) return;
    // OPEN_ALWAYS creates the log when it is missing, and the sharing flags let this open succeed
    // beside other handles that also share the file.
    HANDLE h = CreateFileW(g_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, line, static_cast<DWORD>(len), &written, nullptr);
    CloseHandle(h);
}

const char* exception_name(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
        case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
        case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
        default: return "exception";
    }
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
    // The longest line is 89 bytes: 20 digits, 24 of text, a 31-character name, 4, 8 and 2. The
    // put_ functions do not check bounds, so longer texts must be counted against this size.
    char line[256];
    std::size_t pos = put_time(line, 0);
    pos = put_text(line, pos, " PANIC: fatal exception ");
    pos = put_text(line, pos, exception_name(code));
    pos = put_text(line, pos, " (0x");
    pos = put_hex8(line, pos, code);
    pos = put_text(line, pos, ")\n");
    write_entry(line, pos);
    // The system's own handling (error report, termination) follows.
    return g_previous_filter ? g_previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int sig) {
    char line[128];
    std::size_t pos = put_time(line, 0);
    pos = put_text(line, pos, " PANIC: fatal signal SIGABRT (");
    pos = put_number(line, pos, static_cast<unsigned>(sig));
    pos = put_text(line, pos, ")\n");
    write_entry(line, pos);
    // With the default action back in place, raise ends the process instead of entering this
    // handler again.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void install_fatal_signal_log(const std::filesystem::path& log_path) {
    const std::wstring& s = log_path.native();
    // The terminator needs a slot too, so the longest accepted path has 32767 characters. Checking
    // before g_installed is set lets a later call with a shorter path still install.
    if (s.size() >= sizeof g_path / sizeof g_path[0]) return;
    if (g_installed.exchange(true)) return;
    // The path is complete before either handler is registered, since a handler may run at once
    // and reads g_path without a lock.
    std::memcpy(g_path, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    // Room on the faulting thread's stack for the handler after an overflow.
    ULONG guarantee = 64 * 1024;
    // The guarantee applies just to the thread that makes this call.
    SetThreadStackGuarantee(&guarantee);
    g_previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
    std::signal(SIGABRT, on_abort);
}

}  // namespace vantor::platform
