// vantor-worker-guard: started by the shell in place of the worker, it starts
// the worker as its child and stays the subreaper of the worker's whole tree.
// Nothing below it can leave: a process whose parent ends is handed to the
// nearest subreaper above it, which is us at the latest. So every process
// below the guard is one the worker started, and only those are ever
// signalled. The guard exits once it has reaped the last of them.
//
// Usage (by the shell only): vantor-worker-guard PROGRAM ARGV0 [ARG...],
// the control socket on fd 3, the worker's output pipes on 1 and 2.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/worker_guard_protocol.h"

extern char** environ;

namespace {

using namespace vantor::platform::worker_guard;

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_signal(int fd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

constexpr int kRekillMs = 20;

int control = kControlFd;  // -1 once the shell has gone
pid_t worker = -1;
bool worker_reaped = false;

void report(Report kind, std::int32_t value) {
    if (control == -1) return;
    Message m{kind, value};
    if (::send(control, &m, sizeof m, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof m) && errno != EINTR) control = -1;
}

// Reaps whatever has ended; false once no child is left.
bool reap() {
    for (;;) {
        int status = 0;
        pid_t p = ::waitpid(-1, &status, WNOHANG | __WALL);
        if (p > 0) {
            if (p == worker) {
                worker_reaped = true;
                report(Report::worker_ended, status);
            }
            continue;
        }
        if (p == 0) return true;
        if (errno == EINTR) continue;
        return errno != ECHILD;
    }
}

// "PPid:" of a process, from /proc/<pid>/stat.
pid_t parent_of(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return -1;
    buf[n] = '\0';
    // The command name may hold anything, ")" included: the last one ends it.
    std::string_view stat(buf, static_cast<std::size_t>(n));
    auto close = stat.rfind(')');
    if (close == std::string_view::npos || close + 4 >= stat.size()) return -1;
    return static_cast<pid_t>(std::strtol(buf + close + 4, nullptr, 10));  // after ") S "
}

void append_numbers(const char* text, std::vector<pid_t>& out) {
    for (const char* p = text; *p;) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p) break;
        if (v > 0) out.push_back(static_cast<pid_t>(v));
        p = end;
    }
}

// The children of `pid`, from each of its threads' children lists; where the
// kernel has no such lists, from every process's parent.
std::vector<pid_t> children_of(pid_t pid) {
    static const bool lists = [] {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(::getpid()));
        return ::access(path, R_OK) == 0;
    }();
    std::vector<pid_t> out;
    char path[64];
    if (lists) {
        std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
        DIR* tasks = ::opendir(path);
        if (!tasks) return out;
        while (dirent* t = ::readdir(tasks)) {
            if (t->d_name[0] == '.') continue;
            char file[300];
            std::snprintf(file, sizeof file, "/proc/%d/task/%s/children", static_cast<int>(pid), t->d_name);
            int fd = ::open(file, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            std::string text;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
            ::close(fd);
            append_numbers(text.c_str(), out);
        }
        ::closedir(tasks);
        return out;
    }
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long p = std::strtol(e->d_name, &end, 10);
        if (p > 0 && *end == '\0' && parent_of(static_cast<pid_t>(p)) == pid) out.push_back(static_cast<pid_t>(p));
    }
    ::closedir(dir);
    return out;
}

// The state letter of /proc/<pid>/stat, or 0 when it cannot be read.
char state_of(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    std::string_view stat(buf, static_cast<std::size_t>(n));
    auto close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size()) return 0;
    return stat[close + 2];
}

using Held = std::map<pid_t, int>;  // members, by pidfd

// One pass over the tree: every member not held yet is stopped and held.
// True when it met somebody new.
bool hold_new_members(Held& held) {
    const pid_t self = ::getpid();
    bool found = false;
    std::vector<pid_t> queue{self};
    while (!queue.empty()) {
        pid_t parent = queue.back();
        queue.pop_back();
        for (pid_t child : children_of(parent)) {
            if (held.contains(child)) {
                queue.push_back(child);
                continue;
            }
            int fd = pidfd_open(child);
            if (fd < 0) continue;
            // Our own children keep their numbers until we reap them; below
            // them, the number must still name a child of a member that is
            // still there. One handed to us meanwhile is met in the next pass.
            if (parent != self && (parent_of(child) != parent || pidfd_signal(held.at(parent), 0) != 0)) {
                ::close(fd);
                found = true;
                continue;
            }
            pidfd_signal(fd, SIGSTOP);
            held.emplace(child, fd);
            queue.push_back(child);
            found = true;
        }
    }
    return found;
}

// Waits until every held member has stopped or ended, at most until
// `deadline`; false when one has not by then.
bool all_stopped(const Held& held, const timespec& deadline) {
    for (;;) {
        bool settled = true;
        for (const auto& [pid, fd] : held) {
            char state = state_of(pid);
            if (pidfd_signal(fd, 0) != 0) continue;  // gone: the number may name someone else now
            if (state != 'T' && state != 't' && state != 'Z' && state != 'X') {
                settled = false;
                break;
            }
        }
        if (settled) return true;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            return false;
        timespec pause{0, 200 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// Stops every process below us, then kills them all. A SIGSTOP does not undo
// a fork already under way, so a member met before it has stopped may still
// start someone: a pass that meets nobody new settles it only once every
// member has stopped. One whose parent ends comes to us. Each process is held
// by a pidfd opened while it was seen as the child of a member, so a number
// the system gave to someone else meanwhile is never signalled.
void kill_tree() {
    Held held;
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += 2;  // a member stuck in the kernel does not stop; the main loop comes back for what is left
    for (;;) {
        if (hold_new_members(held)) continue;
        if (!all_stopped(held, deadline) || !hold_new_members(held)) break;
    }
    for (auto& [pid, fd] : held) {
        pidfd_signal(fd, SIGKILL);
        ::close(fd);
    }
}

void ignore(int sig) {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    ::sigaction(sig, &sa, nullptr);
}

// The worker gets the signal state the shell gave us.
[[noreturn]] void exec_worker(char* program, char** argv, const sigset_t& mask, int tree_group, int report_fd) {
    // Into the tree's group before it can start anyone. Should that fail, the
    // worker stays in ours, still below us.
    if (tree_group != -1) (void)!::write(tree_group, "0", 1);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        ::sigaction(sig, &sa, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::execve(program, argv, environ);
    int e = errno;
    (void)!::write(report_fd, &e, sizeof e);
    ::_exit(127);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || ::fcntl(kControlFd, F_SETFD, FD_CLOEXEC) != 0) {
        std::fprintf(stderr, "%s is started by vantor only\n", kProgramName);
        return 2;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Signals meant for the worker's group must not end its guard.
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) ignore(sig);
    sigset_t worker_mask, chld;
    ::sigprocmask(SIG_SETMASK, nullptr, &worker_mask);
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &chld, nullptr);

    // Nothing starts before the shell has put us where the worker belongs.
    char go = 0;
    int tree_group = -1;
    {
        iovec iov{&go, 1};
        alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = space;
        msg.msg_controllen = sizeof space;
        ssize_t got;
        while ((got = ::recvmsg(control, &msg, MSG_CMSG_CLOEXEC)) == -1 && errno == EINTR) {
        }
        if (got != 1 || (go != kStart && go != kStartInGroup)) return 1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
                std::memcpy(&tree_group, CMSG_DATA(c), sizeof(int));
    }
    int sigfd = ::signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigfd < 0) return 2;

    ssize_t n;
    int exec_report[2];
    if (::pipe2(exec_report, O_CLOEXEC) != 0) {
        report(Report::exec_failed, errno);
        return 1;
    }
    worker = ::fork();
    if (worker == 0) exec_worker(argv[1], argv + 2, worker_mask, tree_group, exec_report[1]);
    if (worker < 0) {
        report(Report::exec_failed, errno);
        return 1;
    }
    ::close(exec_report[1]);
    if (tree_group != -1) ::close(tree_group);
    int exec_error = 0;
    while ((n = ::read(exec_report[0], &exec_error, sizeof exec_error)) == -1 && errno == EINTR) {
    }
    ::close(exec_report[0]);
    if (n == static_cast<ssize_t>(sizeof exec_error)) {
        while (::waitpid(worker, nullptr, 0) == -1 && errno == EINTR) {
        }
        report(Report::exec_failed, exec_error);
        return 0;
    }
    report(Report::started, worker);

    // Our copies of the output pipes would hold the readers open after the
    // worker's tree has closed them.
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }

    // After a kill, whoever is still below us once the dying have gone quiet
    // escaped it: each such quiet spell brings another kill.
    bool killing = false;
    while (reap()) {
        pollfd p[2] = {{sigfd, POLLIN, 0}, {control, POLLIN, 0}};
        int rc = ::poll(p, control == -1 ? 1 : 2, killing ? kRekillMs : -1);
        if (rc < 0 && errno != EINTR) return 1;
        if (rc == 0 && killing) kill_tree();
        if (rc <= 0) continue;
        if (p[0].revents) {
            signalfd_siginfo info;
            while (::read(sigfd, &info, sizeof info) > 0) {
            }
        }
        if (control != -1 && p[1].revents) {
            char c = 0;
            n = ::recv(control, &c, 1, MSG_DONTWAIT);
            if (n == 1 && c == kKill) {
                reap();
                const bool running = !worker_reaped;
                kill_tree();
                killing = true;
                report(Report::killed, running ? 1 : 0);
            } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                ::close(control);
                control = -1;
            }
        }
    }
    return 0;
}
