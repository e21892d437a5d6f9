#include "platform/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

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

bool WorkerProcess::kill_tree() {
    std::lock_guard g(impl_->mutex);
    if (!impl_->still_ours()) return false;
    // The group takes the descendants; the worker itself may have left it.
    ::kill(-impl_->pid, SIGKILL);
    if (impl_->pidfd != -1)
        pidfd_send_signal(impl_->pidfd, SIGKILL, nullptr, 0);
    else
        ::kill(impl_->pid, SIGKILL);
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
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

}  // namespace

Result<SpawnedWorker> spawn_worker(const WorkerLaunch& launch) {
    int out_fds[2], err_fds[2];
    // Close-on-exec, so a process started by another thread meanwhile
    // inherits neither end and cannot keep our pipes open.
    if (::pipe2(out_fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    Fd out_r(out_fds[0]), out_w(out_fds[1]);
    if (::pipe2(err_fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    Fd err_r(err_fds[0]), err_w(err_fds[1]);

    FileActions actions;
    posix_spawn_file_actions_adddup2(&actions.fa, out_w.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions.fa, err_w.fd, STDERR_FILENO);
    if (!launch.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions.fa, launch.working_dir.c_str());

    SpawnAttr attr;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr.attr, 0);
    posix_spawnattr_setsigmask(&attr.attr, &none);
    posix_spawnattr_setsigdefault(&attr.attr, &defaults);

    // A relative program path would otherwise be taken from the new working directory.
    std::string program = launch.program;
    bool has_slash = program.find('/') != std::string::npos;
    if (has_slash && !program.starts_with('/')) {
        std::error_code ec;
        auto abs = std::filesystem::absolute(program, ec);
        if (!ec) program = abs.string();
    }

    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> args = launch.args;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = has_slash ? posix_spawn(&pid, program.c_str(), &actions.fa, &attr.attr, argv.data(), environ)
                       : posix_spawnp(&pid, program.c_str(), &actions.fa, &attr.attr, argv.data(), environ);
    if (rc != 0) return fail(os_error_text(rc));

    auto impl = std::make_unique<WorkerProcess::Impl>();
    impl->pid = pid;
    // The child is not reaped yet, so this cannot name anyone else.
    impl->pidfd = pidfd_open(pid, 0);

    SpawnedWorker w;
    w.process = std::make_shared<WorkerProcess>(std::move(impl));
    w.out = PipeReadEnd(out_r.release());
    w.err = PipeReadEnd(err_r.release());
    return w;
}

}  // namespace vantor::platform
