#include "platform/fatal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/signal_safe_text.h"

namespace vantor::platform {

namespace {

char g_path[4096];
std::atomic<bool> g_installed{false};

constexpr struct {
    int number;
    const char* name;
} kSignals[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"}};

using signal_safe::put_number;
using signal_safe::put_text;

void on_fatal_signal(int sig) {
    const char* name = "signal";
    for (const auto& s : kSignals)
        if (s.number == sig) name = s.name;
    // The put functions check no bounds; the longest line here is about 62 bytes, so longer texts
    // must be weighed against this size.
    char line[256];
    std::size_t pos = 0;
    timespec ts{};
    unsigned long long ms = 0;
    if (clock_gettime(CLOCK_REALTIME, &ts) == 0 && ts.tv_sec >= 0)
        ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ull + static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull;
    pos = put_number(line, pos, ms);
    pos = put_text(line, pos, " PANIC: fatal signal ");
    pos = put_text(line, pos, name);
    pos = put_text(line, pos, " (");
    pos = put_number(line, pos, static_cast<unsigned>(sig));
    pos = put_text(line, pos, ")\n");
    int fd = open(g_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, line, pos);
        (void)ignored;
        close(fd);
    }
    // Default action (core dump / termination) with the original signal.
    signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs, so this one stays pending and ends the process
    // when the handler returns.
    raise(sig);
}

}  // namespace

void install_fatal_signal_log(const std::filesystem::path& log_path) {
    const std::string& s = log_path.native();
    // Tested before the flag is set, so a path that is too long installs nothing and a later call
    // can still succeed.
    if (s.size() >= sizeof g_path) return;
    if (g_installed.exchange(true)) return;
    memcpy(g_path, s.c_str(), s.size() + 1);
    // An alternate stack so a stack overflow can still be reported.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    for (const auto& sig : kSignals) {
        struct sigaction sa {};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        // SA_RESETHAND restores the default action on entry, so the same fault inside the handler
        // ends the process and does not loop.
        sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
        sigaction(sig.number, &sa, nullptr);
    }
}

}  // namespace vantor::platform
