#pragma once
// Memory of the whole program, not only of the shell's own process: the web
// engine's processes (web content, network) are where a page's growth shows.
// PSS counts a shared page once across the processes, so the sum is the
// program's share of the machine. Linux /proc; benchmarks only.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantor::bench {

struct ProgramMemory {
    long shell_kib = 0;  // this process
    long web_kib = 0;    // the web content processes
    long total_kib = 0;  // this process and every descendant
};

inline long pss_kib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
    return 0;
}

// This process and all its descendants, with each one's command name.
inline std::map<int, std::string> program_processes() {
    namespace fs = std::filesystem;
    std::map<int, int> parent;
    std::map<int, std::string> comm;
    std::error_code ec;
    for (auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string text;
        std::getline(stat, text);
        auto close = text.rfind(')');
        auto open = text.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        int pid = std::stoi(name), ppid = 0;
        char state = 0;
        std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid);
        parent[pid] = ppid;
        comm[pid] = text.substr(open + 1, close - open - 1);
    }
    std::map<int, std::string> out;
    const int me = ::getpid();
    for (const auto& [pid, _] : parent) {
        for (int p = pid, hops = 0; p > 1 && hops < 64; p = parent.count(p) ? parent[p] : 0, ++hops) {
            if (p == me) {
                out[pid] = comm[pid];
                break;
            }
        }
    }
    return out;
}

inline ProgramMemory program_memory() {
    ProgramMemory m;
    for (const auto& [pid, comm] : program_processes()) {
        long kib = pss_kib(pid);
        m.total_kib += kib;
        if (pid == ::getpid()) m.shell_kib = kib;
        if (comm.rfind("WebKitWebProces", 0) == 0) m.web_kib += kib;
    }
    return m;
}

// Samples program_memory() on a thread of its own and keeps the peaks.
class PeakSampler {
public:
    explicit PeakSampler(std::chrono::milliseconds every = std::chrono::milliseconds(100))
        : thread_([this, every] {
              while (!stop_) {
                  take();
                  std::this_thread::sleep_for(every);
              }
          }) {}
    ~PeakSampler() { finish(); }
    ProgramMemory finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        take();
        std::lock_guard lock(m_);
        return peak_;
    }

private:
    void take() {
        auto now = program_memory();
        std::lock_guard lock(m_);
        peak_.shell_kib = std::max(peak_.shell_kib, now.shell_kib);
        peak_.web_kib = std::max(peak_.web_kib, now.web_kib);
        peak_.total_kib = std::max(peak_.total_kib, now.total_kib);
    }
    std::mutex m_;
    ProgramMemory peak_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vantor::bench
