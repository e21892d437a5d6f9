#include "support/linux/swtpm_simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

extern char** environ;

namespace vantor::testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the tests share a busy machine.
constexpr auto kReadyDeadline = std::chrono::seconds(30);
constexpr auto kStopDeadline = std::chrono::seconds(10);

// Returns a bound socket that the caller must close, or -1. Port 0 lets the kernel choose a free
// port.
int bind_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool pair_free(int port) {
    int first = bind_loopback(port);
    if (first < 0) return false;
    int second = bind_loopback(port + 1);
    ::close(first);
    if (second < 0) return false;
    ::close(second);
    return true;
}

// Where the system takes the local ports of outgoing connections from.
int outgoing_ports_start() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0, high = 0;
    if (in >> low >> high && low > 0) return low;
    return 32768;
}

// Two neighbouring free ports: swtpm takes the command port and the next one
// for its control channel (the TCTI reaches it there).
int free_port_pair() {
    // A port the system picks, and its neighbour.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int fd = bind_loopback(0);
        if (fd < 0) continue;
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        const int port = ntohs(a.sin_port);
        ::close(fd);
        if (port < 65535 && pair_free(port)) return port;
    }
    // A machine that opens and closes many connections keeps their ports
    // for a while after (TIME_WAIT), and those are the neighbours of what the
    // system picks for a bind: look below the range they come from instead.
    constexpr int kLowest = 10000;
    const int highest = outgoing_ports_start() - 2;
    if (highest <= kLowest) return 0;
    std::minstd_rand pick(static_cast<unsigned>(::getpid()) ^
                          static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int port = kLowest + static_cast<int>(pick() % static_cast<unsigned>(highest - kLowest));
        if (pair_free(port)) return port;
    }
    return 0;
}

bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Starts a program found through PATH and returns its pid, or -1. The caller has to reap it.
pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& log) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must come after the open of descriptor 1, so that stderr follows stdout into the log.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 puts the child in a new process group of its own, so a Ctrl-C at the terminal is not
    // delivered to it along with the tests.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// Waits for the child up to `deadline`; true when it was reaped.
bool reap(pid_t pid, Clock::duration deadline, int* status = nullptr) {
    const auto end = Clock::now() + deadline;
    int st = 0;
    while (true) {
        // waitpid has no timeout of its own, so it is polled without blocking. ECHILD means there
        // is no such child left to wait for, which also ends the wait.
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            if (status) *status = st;
            return true;
        }
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

SwtpmSimulator::SwtpmSimulator() : state_("vantor-swtpm") {
    // A manufactured TPM (endorsement key, PCR banks), as a real chip comes.
    pid_t setup = spawn({"swtpm_setup", "--tpm2", "--tpmstate", state_.path().string(), "--createek", "--overwrite"},
                        state_.path() / "setup.log");
    int status = 0;
    if (setup < 0 || !reap(setup, kReadyDeadline, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // A setup that ran out of time is still alive and would keep writing to the state
        // directory.
        if (setup > 0) {
            ::kill(setup, SIGKILL);
            reap(setup, kStopDeadline);
        }
        error_ = "swtpm_setup failed; see " + (state_.path() / "setup.log").string();
        return;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = free_port_pair();
        if (port_ && launch()) return;
    }
    error_ = "swtpm did not start; see " + (state_.path() / "swtpm.log").string();
}

// Starts swtpm on port_ and port_ + 1 and waits until the command port accepts a connection. On
// failure no child is left behind and pid_ is -1, so it can simply be called again. The flags let
// the TPM be used without an initialisation over the control channel and have it started up
// already.
bool SwtpmSimulator::launch() {
    const std::string p = std::to_string(port_), c = std::to_string(port_ + 1);
    pid_ = spawn({"swtpm", "socket", "--tpm2", "--tpmstate", "dir=" + state_.path().string(), "--server",
                  "type=tcp,port=" + p + ",bindaddr=127.0.0.1", "--ctrl", "type=tcp,port=" + c + ",bindaddr=127.0.0.1",
                  "--flags", "not-need-init,startup-clear"},
                 state_.path() / "swtpm.log");
    if (pid_ < 0) return false;
    const auto end = Clock::now() + kReadyDeadline;
    while (Clock::now() < end) {
        int st = 0;
        // This call has already reaped the child, so pid_ must be cleared: the system may give the
        // number to another process, which a later signal would then hit.
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {  // the port was taken meanwhile
            pid_ = -1;
            return false;
        }
        if (accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill();
    return false;
}

SwtpmSimulator::~SwtpmSimulator() {
    // A stopped process does not act on SIGTERM until it is continued, so a frozen simulator is
    // woken first. If it does not exit in time, it is killed.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    if (!reap(pid_, kStopDeadline)) kill();
    pid_ = -1;
}

std::string SwtpmSimulator::tcti() const { return "swtpm:host=127.0.0.1,port=" + std::to_string(port_); }

// SIGKILL gives swtpm no chance to shut down in order, and it works on a frozen process too.
// Calling this without a child does nothing.
void SwtpmSimulator::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap(pid_, kStopDeadline);
    pid_ = -1;
}

// Keeps port_, so the string from tcti() remains valid. The deadline is checked between launches,
// and a launch has its own wait, so the whole call can take longer than kReadyDeadline.
bool SwtpmSimulator::restart() {
    kill();
    // The old sockets may linger a moment; the same ports come free soon.
    const auto end = Clock::now() + kReadyDeadline;
    while (Clock::now() < end) {
        if (launch()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// While stopped, the process keeps its sockets: the kernel can still complete connections, but no
// command gets an answer until thaw().
void SwtpmSimulator::freeze() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void SwtpmSimulator::thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

}  // namespace vantor::testing_support
