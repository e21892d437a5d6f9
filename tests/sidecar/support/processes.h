#pragma once
// What the system says about a process, for checks from outside the code under test.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <string>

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

// Our child `pid` has been reaped: the system no longer keeps it for us.
inline bool reaped(long pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

}  // namespace vantor::sidecar::testing
