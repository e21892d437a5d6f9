#pragma once
// What the system says about a process, for checks from outside the code under test.
#include <signal.h>
#include <sys/wait.h>

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vantor::sidecar::testing {

// Alive and not a zombie.
inline bool is_running(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

// Ended and reaped by whoever it belonged to: the system keeps nothing of it.
inline bool gone(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    return !in.is_open();
}

// Gone, a zombie, or with a SIGKILL on its way: nothing more of it will run.
inline bool doomed(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in.is_open()) return true;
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
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return -1;
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) return -1;
    return std::strtol(stat.c_str() + close + 4, nullptr, 10);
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
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(in)), {});
        if (cmdline.find(mark) != std::string::npos) out.push_back(pid);
    }
    ::closedir(dir);
    return out;
}

}  // namespace vantor::sidecar::testing
