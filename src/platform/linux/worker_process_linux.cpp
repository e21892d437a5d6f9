#include "platform/worker_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "platform/os_error.h"

extern char** environ;

namespace {

// Through syscall(): the C library's wrappers are not declared for C++ everywhere.
int pidfd_open(pid_t pid, unsigned flags) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags)); }
int pidfd_send_signal(int pidfd, int sig, siginfo_t* info, unsigned flags) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, info, flags));
}

}  // namespace

namespace vantor::platform {

// ---- pipe read end ----

void PipeReadEnd::close() {
    if (native_ != -1) {
        ::close(static_cast<int>(native_));
        native_ = -1;
    }
}

ReadOutcome PipeReadEnd::read(std::span<char> into) {
    if (native_ == -1) return {ReadStatus::failed, 0};
    ssize_t n = ::read(static_cast<int>(native_), into.data(), into.size());
    if (n > 0) return {ReadStatus::data, static_cast<std::size_t>(n)};
    if (n == 0) return {ReadStatus::end, 0};
    if (errno == EINTR) return {ReadStatus::interrupted, 0};
    return {ReadStatus::failed, 0};
}

// ---- worker process ----

// Only we reap our children, so until `reaped` is set the pid (and the process
// group named after it) cannot have been handed to anyone else. The pidfd
// covers the case where something else in the process reaped it behind our back.
struct WorkerProcess::Impl {
    pid_t pid = -1;
    int pidfd = -1;
    std::mutex mutex;
    bool reaped = false;  // guarded by mutex
    // The worker's output pipes, as /proc shows an open end of them.
    std::vector<std::string> pipe_links;

    ~Impl() {
        if (pidfd != -1) ::close(pidfd);
    }

    // With mutex held.
    bool still_ours() {
        if (reaped) return false;
        if (pidfd != -1 && pidfd_send_signal(pidfd, 0, nullptr, 0) != 0) return false;
        return true;
    }
};

WorkerProcess::WorkerProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WorkerProcess::~WorkerProcess() = default;

std::uint32_t WorkerProcess::pid() const { return static_cast<std::uint32_t>(impl_->pid); }

namespace {

// Parent of every process we may see, from /proc/<pid>/stat.
pid_t parent_of(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return -1;
    // The command name may hold anything, ")" included: the last one ends it.
    std::string_view stat(buf, static_cast<std::size_t>(n));
    auto close = stat.rfind(')');
    if (close == std::string_view::npos || close + 4 >= stat.size()) return -1;
    return static_cast<pid_t>(std::strtol(buf + close + 4, nullptr, 10));  // after ") S "
}

std::unordered_multimap<pid_t, pid_t> children_by_parent() {
    std::unordered_multimap<pid_t, pid_t> out;
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        pid_t parent = parent_of(static_cast<pid_t>(pid));
        if (parent > 0) out.emplace(parent, static_cast<pid_t>(pid));
    }
    ::closedir(dir);
    return out;
}

// Every live descendant of `root`, each stopped and held by a pidfd. The
// worker is a child subreaper, so a descendant whose parent ended was handed
// to it and is still found here; one in a session or group of its own as
// well. Stopped processes cannot fork (a fork with a signal pending is
// undone), so once a pass finds nobody new, the tree is complete.
std::map<pid_t, int> stop_descendants(pid_t root) {
    std::map<pid_t, int> held;
    for (bool found = true; found;) {
        found = false;
        auto children = children_by_parent();
        std::vector<pid_t> queue{root};
        while (!queue.empty()) {
            pid_t parent = queue.back();
            queue.pop_back();
            auto [from, to] = children.equal_range(parent);
            for (auto it = from; it != to; ++it) {
                pid_t child = it->second;
                queue.push_back(child);
                if (held.contains(child)) continue;
                int fd = pidfd_open(child, 0);
                if (fd < 0) continue;
                // Opened after the scan: make sure the pid still names that child.
                if (parent_of(child) != parent) {
                    ::close(fd);
                    continue;
                }
                pidfd_send_signal(fd, SIGSTOP, nullptr, 0);
                held.emplace(child, fd);
                found = true;
            }
        }
    }
    return held;
}

bool holds_one_of(pid_t pid, const std::vector<std::string>& links) {
    char dir_path[32];
    std::snprintf(dir_path, sizeof dir_path, "/proc/%d/fd", static_cast<int>(pid));
    DIR* dir = ::opendir(dir_path);
    if (!dir) return false;
    bool holds = false;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        char target[64];
        ssize_t n = ::readlinkat(::dirfd(dir), e->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        std::string_view t(target, static_cast<std::size_t>(n));
        for (const auto& l : links) holds = holds || t == l;
        if (holds) break;
    }
    ::closedir(dir);
    return holds;
}

// Whoever still holds an end of the worker's output pipes, other than us: a
// descendant that got away once the worker itself had ended (its orphans then
// go to init). Only the worker's tree was ever given these pipes.
void kill_pipe_holders(const std::vector<std::string>& links) {
    if (links.empty()) return;
    const pid_t self = ::getpid();
    DIR* dir = ::opendir("/proc");
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self || !holds_one_of(static_cast<pid_t>(pid), links)) continue;
        int fd = pidfd_open(static_cast<pid_t>(pid), 0);
        if (fd < 0) continue;
        // Opened after the look: make sure the pid still names a holder.
        if (holds_one_of(static_cast<pid_t>(pid), links)) pidfd_send_signal(fd, SIGKILL, nullptr, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

bool WorkerProcess::kill_tree() {
    std::lock_guard g(impl_->mutex);
    if (!impl_->still_ours()) {
        kill_pipe_holders(impl_->pipe_links);
        return false;
    }
    // The worker first, so that it starts no one new while its tree is swept.
    if (impl_->pidfd != -1) pidfd_send_signal(impl_->pidfd, SIGSTOP, nullptr, 0);
    auto descendants = stop_descendants(impl_->pid);
    // The group as well: members whose line to the worker was already cut.
    ::kill(-impl_->pid, SIGKILL);
    for (auto& [pid, fd] : descendants) {
        pidfd_send_signal(fd, SIGKILL, nullptr, 0);
        ::close(fd);
    }
    if (impl_->pidfd != -1)
        pidfd_send_signal(impl_->pidfd, SIGKILL, nullptr, 0);
    else
        ::kill(impl_->pid, SIGKILL);
    // A worker that has ended but is not reaped yet counts as running; what
    // got away from its tree is found by the pipes.
    kill_pipe_holders(impl_->pipe_links);
    return true;
}

bool WorkerProcess::wait_exit(std::chrono::milliseconds limit) {
    if (impl_->pidfd == -1) {
        std::lock_guard g(impl_->mutex);
        return impl_->reaped;
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        pollfd p{impl_->pidfd, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return false;
    }
}

void WorkerProcess::wait_and_reap() {
    // Wait without reaping first, so kill_tree never races a freed pid.
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOWAIT);
    } while (rc == -1 && errno == EINTR);
    // ECHILD: reaped elsewhere already (for instance SIGCHLD ignored).
    if (rc == -1 && errno != ECHILD) return;
    std::lock_guard g(impl_->mutex);
    if (impl_->reaped) return;
    if (rc == 0) {
        int status = 0;
        while (::waitpid(impl_->pid, &status, 0) == -1 && errno == EINTR) {
        }
    }
    impl_->reaped = true;
}

std::shared_ptr<WorkerProcess> WorkerProcess::rebound_for_test(const WorkerProcess& bound_to, std::uint32_t pid) {
    auto impl = std::make_unique<Impl>();
    impl->pid = static_cast<pid_t>(pid);
    impl->pidfd = bound_to.impl_->pidfd == -1 ? -1 : ::fcntl(bound_to.impl_->pidfd, F_DUPFD_CLOEXEC, 0);
    return std::make_shared<WorkerProcess>(std::move(impl));
}

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    ~Fd() {
        if (fd != -1) ::close(fd);
    }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd != -1) ::close(fd);
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

// Where execvp would find `name`, but only through absolute entries of the
// search path: never the current directory, whatever PATH says.
Result<std::string> find_on_search_path(const std::string& name) {
    const char* env = std::getenv("PATH");
    std::string_view path = env ? env : "/bin:/usr/bin";
    int error = ENOENT;
    while (true) {
        auto colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate = std::string(dir) + "/" + name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                if (::access(candidate.c_str(), X_OK) == 0) return candidate;
                error = EACCES;
            }
        }
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return fail(os_error_text(error));
}

// Everything the child does between vfork and exec, with only calls that are
// safe there. The child shares our memory until it execs, so it writes
// nothing of ours; a failure goes back as its errno through `report`.
[[noreturn]] void exec_child(const char* program, char* const* argv, const char* cwd, int out_fd, int err_fd,
                             int report) {
    // Handlers of ours must not run in the child, and ignored signals are
    // not the worker's business.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        ::sigaction(sig, &sa, nullptr);
    }
    ::setpgid(0, 0);
    if (::dup2(out_fd, STDOUT_FILENO) < 0 || ::dup2(err_fd, STDERR_FILENO) < 0) goto failed;
    // dup2 onto itself keeps close-on-exec.
    if (out_fd == STDOUT_FILENO) ::fcntl(STDOUT_FILENO, F_SETFD, 0);
    if (err_fd == STDERR_FILENO) ::fcntl(STDERR_FILENO, F_SETFD, 0);
    if (cwd && ::chdir(cwd) != 0) goto failed;
    // Orphans of the worker's descendants come back to the worker rather
    // than to init, so cancel still finds them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
    }
    ::execve(program, argv, environ);
failed:
    int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
}

}  // namespace

Result<SpawnedWorker> spawn_worker(const WorkerLaunch& launch) {
    int out_fds[2], err_fds[2], report_fds[2];
    // Close-on-exec, so a process started by another thread meanwhile
    // inherits neither end and cannot keep our pipes open.
    if (::pipe2(out_fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    Fd out_r(out_fds[0]), out_w(out_fds[1]);
    if (::pipe2(err_fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    Fd err_r(err_fds[0]), err_w(err_fds[1]);
    if (::pipe2(report_fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    Fd report_r(report_fds[0]), report_w(report_fds[1]);

    // A relative program path would otherwise be taken from the new working directory.
    std::string program = launch.program;
    const bool bare = program.find('/') == std::string::npos;
    if (bare) {
        auto found = find_on_search_path(program);
        if (!found) return fail(found.error());
        program = *found;
    } else if (!program.starts_with('/')) {
        std::error_code ec;
        auto abs = std::filesystem::absolute(program, ec);
        if (!ec) program = abs.string();
    }

    // argv[0]: a bare name as given, a path as run.
    std::string name = bare ? launch.program : program;
    std::vector<std::string> args = launch.args;
    std::vector<char*> argv;
    argv.push_back(name.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string cwd = launch.working_dir.string();

    // No signal may reach the child before it has reset the handlers it shares with us.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::vfork();
    if (pid == 0)
        exec_child(program.c_str(), argv.data(), cwd.empty() ? nullptr : cwd.c_str(), out_w.fd, err_w.fd, report_w.fd);
    int vfork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return fail(os_error_text(vfork_error));

    report_w = Fd();
    int child_error = 0;
    ssize_t n;
    do {
        n = ::read(report_r.fd, &child_error, sizeof child_error);
    } while (n == -1 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_error)) {
        while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
        }
        return fail(os_error_text(child_error));
    }

    auto impl = std::make_unique<WorkerProcess::Impl>();
    impl->pid = pid;
    // The child is not reaped yet, so this cannot name anyone else.
    impl->pidfd = pidfd_open(pid, 0);
    for (int fd : {out_r.fd, err_r.fd}) {
        struct stat st {};
        if (::fstat(fd, &st) == 0) impl->pipe_links.push_back("pipe:[" + std::to_string(st.st_ino) + "]");
    }

    SpawnedWorker w;
    w.process = std::make_shared<WorkerProcess>(std::move(impl));
    w.out = PipeReadEnd(out_r.release());
    w.err = PipeReadEnd(err_r.release());
    return w;
}

}  // namespace vantor::platform
