#include "platform/worker_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/executable_path.h"
#include "platform/linux/search_path.h"
#include "platform/linux/worker_containment.h"
#include "platform/linux/worker_groups.h"
#include "platform/linux/worker_guard_protocol.h"
#include "platform/os_error.h"

extern char** environ;

namespace {

namespace guard = vantor::platform::worker_guard;

// Through syscall(): the C library's wrappers are not declared for C++ everywhere.
int pidfd_open(pid_t pid, unsigned flags) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags)); }

// How long a guard may take to answer. It answers in microseconds; only a
// guard that someone stopped or starved takes this long.
constexpr int kGuardAnswerMs = 1000;
bool wait_readable(int fd, short events, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, timeout_ms < 0 ? -1 : static_cast<int>(std::max<long long>(0, left.count())));
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

namespace vantor::platform {

// ---- pipe read end ----

void PipeReadEnd::close() {
    if (native_ != -1) {
        ::close(static_cast<int>(native_));
        native_ = -1;
    }
    if (watch_ != -1) {
        ::close(static_cast<int>(watch_));
        watch_ = -1;
    }
}

// Besides the pipe, the worker's guard is watched: once it has exited, the
// worker's whole tree is gone, and what it wrote is all in the pipe. That is
// read, and then the stream ends, even if a process that is not ours still
// holds a write end.
ReadOutcome PipeReadEnd::read(std::span<char> into) {
    if (native_ == -1) return {ReadStatus::failed, 0};
    const int fd = static_cast<int>(native_);
    if (watch_ != -1 && !tree_gone_) {
        pollfd p[2] = {{fd, POLLIN, 0}, {static_cast<int>(watch_), POLLIN, 0}};
        int rc = ::poll(p, 2, -1);
        if (rc < 0) return {errno == EINTR ? ReadStatus::interrupted : ReadStatus::failed, 0};
        if (p[1].revents) {
            tree_gone_ = true;
            int pending = 0;
            left_ = ::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0 ? static_cast<std::size_t>(pending) : 0;
        }
    }
    std::size_t want = into.size();
    if (tree_gone_) {
        if (left_ == 0) return {ReadStatus::end, 0};
        want = std::min(want, left_);
    }
    ssize_t n = ::read(fd, into.data(), want);
    if (n > 0) {
        if (tree_gone_) left_ -= static_cast<std::size_t>(n);
        return {ReadStatus::data, static_cast<std::size_t>(n)};
    }
    if (n == 0) return {ReadStatus::end, 0};
    if (errno == EINTR) return {ReadStatus::interrupted, 0};
    return {ReadStatus::failed, 0};
}

// ---- worker process ----

// Our child is the worker's guard (see worker_guard_protocol.h); only we reap
// it, so its pid and pidfd name it until `reaped` is set. The worker's own
// pid is only ever shown, never signalled: the guard signals, and only what
// is below it. Where the system gives us control groups (worker_groups.h),
// the tree also runs in one of its own, below the guard's, and a cancel
// freezes and kills that group first, which nothing in it can leave.
struct WorkerProcess::Impl {
    pid_t worker = -1;
    pid_t guard = -1;
    int guard_pidfd = -1;
    int control = -1;
    worker_groups::Placement groups;
    std::mutex mutex;
    bool reaped = false;        // guarded by mutex
    bool worker_ended = false;  // guarded by mutex

    ~Impl() {
        if (guard_pidfd != -1) ::close(guard_pidfd);
        if (control != -1) ::close(control);
    }

    bool tree_gone() const { return guard_pidfd == -1 || wait_readable(guard_pidfd, POLLIN, 0); }

    // With mutex held: the guard's next report, waiting up to `timeout_ms`
    // (-1: without limit); false when none came or the guard has gone.
    bool next_report(guard::Message& m, int timeout_ms) {
        for (;;) {
            if (control == -1 || !wait_readable(control, POLLIN, timeout_ms)) return false;
            ssize_t n = ::recv(control, &m, sizeof m, MSG_WAITALL);
            if (n == static_cast<ssize_t>(sizeof m)) break;
            if (n < 0 && errno == EINTR) continue;
            ::close(control);
            control = -1;
            return false;
        }
        if (m.kind == guard::Report::worker_ended) worker_ended = true;
        return true;
    }

    // With mutex held: waits up to `timeout_ms` for a report of `kind`,
    // taking in the others on the way.
    std::optional<guard::Message> await_report(guard::Report kind, int timeout_ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        guard::Message m{};
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!next_report(m, static_cast<int>(std::max<long long>(0, left.count())))) return std::nullopt;
            if (m.kind == kind) return m;
        }
    }

    // With mutex held: what the guard has said so far.
    void take_reports() {
        guard::Message m{};
        while (next_report(m, 0)) {
        }
    }
};

WorkerProcess::WorkerProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WorkerProcess::~WorkerProcess() = default;

std::uint32_t WorkerProcess::pid() const { return static_cast<std::uint32_t>(impl_->worker); }

bool WorkerProcess::kill_tree() {
    std::lock_guard g(impl_->mutex);
    if (impl_->reaped || impl_->tree_gone()) return false;
    impl_->take_reports();
    const bool running = !impl_->worker_ended;
    // The tree's group first where there is one: what the guard then finds
    // is frozen or dying already, and the guard reaps it.
    worker_groups::end_tree(impl_->groups);
    if (impl_->control == -1) return running;
    if (::send(impl_->control, &guard::kKill, 1, MSG_NOSIGNAL) != 1) return running;
    auto answer = impl_->await_report(guard::Report::killed, kGuardAnswerMs);
    return impl_->groups.how == WorkerContainment::guard ? answer && answer->value != 0 : running;
}

bool WorkerProcess::wait_exit(std::chrono::milliseconds limit) {
    if (impl_->guard_pidfd == -1) {
        std::lock_guard g(impl_->mutex);
        return impl_->reaped;
    }
    return wait_readable(impl_->guard_pidfd, POLLIN, static_cast<int>(std::min<long long>(limit.count(), INT32_MAX)));
}

void WorkerProcess::wait_and_reap() {
    // Wait without reaping first, so kill_tree never races a freed pid.
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(impl_->guard), &info, WEXITED | WNOWAIT);
    } while (rc == -1 && errno == EINTR);
    // ECHILD: reaped elsewhere already (for instance SIGCHLD ignored).
    if (rc == -1 && errno != ECHILD) return;
    std::lock_guard g(impl_->mutex);
    if (impl_->reaped) return;
    if (rc == 0) {
        int status = 0;
        while (::waitpid(impl_->guard, &status, 0) == -1 && errno == EINTR) {
        }
    }
    impl_->reaped = true;
    worker_groups::remove(impl_->groups);
}

std::shared_ptr<WorkerProcess> WorkerProcess::rebound_for_test(const WorkerProcess& bound_to, std::uint32_t pid) {
    auto impl = std::make_unique<Impl>();
    impl->worker = static_cast<pid_t>(pid);
    impl->guard = bound_to.impl_->guard;
    impl->guard_pidfd =
        bound_to.impl_->guard_pidfd == -1 ? -1 : ::fcntl(bound_to.impl_->guard_pidfd, F_DUPFD_CLOEXEC, 0);
    impl->control = bound_to.impl_->control == -1 ? -1 : ::fcntl(bound_to.impl_->control, F_DUPFD_CLOEXEC, 0);
    return std::make_shared<WorkerProcess>(std::move(impl));
}

WorkerContainment containment_of(const WorkerProcess& process) { return process.impl().groups.how; }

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

// The start, with the tree group's cgroup.procs when there is one.
bool send_start(int control, int tree_procs) {
    char start = tree_procs == -1 ? guard::kStart : guard::kStartInGroup;
    iovec iov{&start, 1};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    if (tree_procs != -1) {
        msg.msg_control = space;
        msg.msg_controllen = sizeof space;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &tree_procs, sizeof(int));
    }
    ssize_t n;
    while ((n = ::sendmsg(control, &msg, MSG_NOSIGNAL)) == -1 && errno == EINTR) {
    }
    return n == 1;
}

// The guard, beside our own executable.
Result<std::string> guard_program() {
    auto exe = executable_path();
    if (!exe) return fail(os_error_text(ENOENT));
    std::string path = (exe->parent_path() / guard::kProgramName).string();
    if (::access(path.c_str(), X_OK) != 0) return fail(path + ": " + os_error_text(errno));
    return path;
}

// Everything the child does between vfork and exec, with only calls that are
// safe there. The child shares our memory until it execs, so it writes
// nothing of ours; a failure goes back as its errno through `report`.
[[noreturn]] void exec_child(const char* program, char* const* argv, const char* cwd, int out_fd, int err_fd,
                             int control_fd, int report) {
    // Handlers of ours must not run in the child, and ignored signals are
    // not the worker's business.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        ::sigaction(sig, &sa, nullptr);
    }
    ::setpgid(0, 0);
    {
        // Out of the way of 1 to 3 first, whatever numbers they had.
        int out = ::fcntl(out_fd, F_DUPFD_CLOEXEC, 10), err = ::fcntl(err_fd, F_DUPFD_CLOEXEC, 10),
            control = ::fcntl(control_fd, F_DUPFD_CLOEXEC, 10);
        if (out < 0 || err < 0 || control < 0) goto failed;
        // dup2 leaves the copies open across exec.
        if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
            ::dup2(control, guard::kControlFd) < 0)
            goto failed;
    }
    if (cwd && ::chdir(cwd) != 0) goto failed;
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
    auto guard_path = guard_program();
    if (!guard_path) return fail(guard_path.error());

    int out_fds[2], err_fds[2], report_fds[2], control_fds[2];
    // Close-on-exec, so a process started by another thread meanwhile
    // inherits neither end and cannot keep our pipes open.
    if (::pipe2(out_fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    Fd out_r(out_fds[0]), out_w(out_fds[1]);
    if (::pipe2(err_fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    Fd err_r(err_fds[0]), err_w(err_fds[1]);
    if (::pipe2(report_fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    Fd report_r(report_fds[0]), report_w(report_fds[1]);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control_fds) != 0) return fail(os_error_text(errno));
    Fd control(control_fds[0]), guard_control(control_fds[1]);

    // A relative program path would otherwise be taken from the new working directory.
    std::string program = launch.program;
    const bool bare = program.find('/') == std::string::npos;
    if (bare) {
        auto found = find_on_search_path(program);
        if (!found) return fail(os_error_text(found.error()));
        program = *found;
    } else if (!program.starts_with('/')) {
        std::error_code ec;
        auto abs = std::filesystem::absolute(program, ec);
        if (!ec) program = abs.string();
    }

    // The guard's arguments: the program, then the worker's own argv, whose
    // argv[0] is a bare name as given, a path as run.
    std::string guard_name = guard::kProgramName;
    std::string name = bare ? launch.program : program;
    std::vector<std::string> args = launch.args;
    std::vector<char*> argv{guard_name.data(), program.data(), name.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string cwd = launch.working_dir.string();

    // No signal may reach the child before it has reset the handlers it shares with us.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::vfork();
    if (pid == 0)
        exec_child(guard_path->c_str(), argv.data(), cwd.empty() ? nullptr : cwd.c_str(), out_w.fd, err_w.fd,
                   guard_control.fd, report_w.fd);
    int vfork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return fail(os_error_text(vfork_error));

    report_w = Fd();
    guard_control = Fd();
    out_w = Fd();
    err_w = Fd();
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
    impl->guard = pid;
    // The guard is not reaped yet, so this cannot name anyone else.
    impl->guard_pidfd = pidfd_open(pid, 0);
    impl->control = control.release();
    // The guard waits for us before it starts anyone: once it is in its
    // group, it puts the worker into the tree's before the worker can start
    // anyone.
    impl->groups = worker_groups::place_guard(pid);
    Fd tree_procs(impl->groups.tree_procs);
    impl->groups.tree_procs = -1;

    guard::Message first{};
    bool answered = false;
    {
        std::lock_guard g(impl->mutex);
        answered = send_start(impl->control, tree_procs.fd) && impl->next_report(first, -1);
    }
    if (!answered || first.kind != guard::Report::started) {
        const bool exec_failed = answered && first.kind == guard::Report::exec_failed;
        WorkerProcess failed(std::move(impl));
        failed.wait_and_reap();
        if (exec_failed) return fail(os_error_text(first.value));
        return fail(std::string(guard::kProgramName) + " ended before it started the worker");
    }
    impl->worker = static_cast<pid_t>(first.value);

    SpawnedWorker w;
    int watch_out = ::fcntl(impl->guard_pidfd, F_DUPFD_CLOEXEC, 0);
    int watch_err = ::fcntl(impl->guard_pidfd, F_DUPFD_CLOEXEC, 0);
    w.process = std::make_shared<WorkerProcess>(std::move(impl));
    w.out = PipeReadEnd(out_r.release(), watch_out);
    w.err = PipeReadEnd(err_r.release(), watch_err);
    return w;
}

}  // namespace vantor::platform
