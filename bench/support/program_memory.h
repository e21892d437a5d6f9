#pragma once
// Memory of the whole program, not only of the shell's own process: the web
// engine's processes (web content, network) are where a page's growth shows.
// PSS counts a shared page once across the processes, so the sum is the
// program's share of the machine. Linux /proc; benchmarks only.
#include <unistd.h>

#include <algorithm>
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
    // Their anonymous and shared-memory part: what the page itself holds. The
    // rest is mapped files, whose PSS moves whenever other programs on the
    // machine map the same libraries.
    long web_private_kib = 0;
    long total_kib = 0;  // this process and every descendant
};

struct Pss {
    long all_kib = 0, private_kib = 0;
};

inline Pss pss(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    Pss p;
    while (std::getline(in, line)) {
        if (line.rfind("Pss:", 0) == 0) p.all_kib = std::stol(line.substr(4));
        else if (line.rfind("Pss_Anon:", 0) == 0 || line.rfind("Pss_Shmem:", 0) == 0)
            p.private_kib += std::stol(line.substr(line.find(':') + 1));
    }
    return p;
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
        Pss p = pss(pid);
        m.total_kib += p.all_kib;
        if (pid == ::getpid()) m.shell_kib = p.all_kib;
        if (comm.rfind("WebKitWebProces", 0) == 0) {
            m.web_kib += p.all_kib;
            m.web_private_kib += p.private_kib;
        }
    }
    return m;
}

// The program's memory once the engine has had time to collect and give back
// what a run left behind: samples every 250 ms until the web content
// processes' PSS has moved less than 1 MiB over the last three seconds, or
// `limit` has passed. Nothing is forced: this is what the program keeps.
inline ProgramMemory settled_memory(std::chrono::seconds limit = std::chrono::seconds(20)) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + limit;
    std::vector<ProgramMemory> window;  // the last three seconds
    for (;;) {
        window.push_back(program_memory());
        if (window.size() > 13) window.erase(window.begin());
        if (window.size() == 13) {
            auto [lo, hi] = std::minmax_element(window.begin(), window.end(),
                                                [](const auto& a, const auto& b) { return a.web_kib < b.web_kib; });
            if (hi->web_kib - lo->web_kib < 1024) break;
        }
        if (clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return window.back();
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
        peak_.web_private_kib = std::max(peak_.web_private_kib, now.web_private_kib);
        peak_.total_kib = std::max(peak_.total_kib, now.total_kib);
    }
    std::mutex m_;
    ProgramMemory peak_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vantor::bench
