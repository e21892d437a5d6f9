#pragma once
// What the system says about a process, for checks from outside the code under test.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vantor::sidecar::testing {

// A file of /proc/<pid>/; nullopt once the process has gone, also while it
// is read (where a stream would throw).
inline std::optional<std::string> proc_file(long pid, const char* name) {
    std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    if (n < 0) return std::nullopt;
    return text;
}

// Alive and not a zombie.
inline bool is_running(long pid) {
    auto stat = proc_file(pid, "stat");
    if (!stat) return false;
    auto close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) return false;
    char state = (*stat)[close + 2];
    return state != 'Z' && state != 'X';
}

// Ended and reaped by whoever it belonged to: the system keeps nothing of it.
inline bool gone(long pid) { return !proc_file(pid, "stat"); }

// Gone, a zombie, or with a SIGKILL on its way: nothing more of it will run.
inline bool doomed(long pid) {
    auto status = proc_file(pid, "status");
    if (!status) return true;
    std::istringstream in(*status);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("State:") && line.find_first_of("ZX", 6) != std::string::npos) return true;
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
            if (std::strtoull(line.c_str() + 7, nullptr, 16) & (1ull << (SIGKILL - 1))) return true;
    }
    return false;
}

// Its parent, from /proc; -1 when it has gone.
inline long parent_of(long pid) {
    auto stat = proc_file(pid, "stat");
    if (!stat) return -1;
    auto close = stat->rfind(')');
    if (close == std::string::npos || close + 4 >= stat->size()) return -1;
    return std::strtol(stat->c_str() + close + 4, nullptr, 10);
}

// Every process whose command line carries `mark` (a zombie has none left).
inline std::vector<long> marked_processes(const std::string& mark) {
    std::vector<long> out;
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        auto cmdline = proc_file(pid, "cmdline");
        if (cmdline && cmdline->find(mark) != std::string::npos) out.push_back(pid);
    }
    ::closedir(dir);
    return out;
}

}  // namespace vantor::sidecar::testing
