#include "platform/process_list.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vantor::platform {

namespace {

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string read_small(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::string text;
    char buf[4096];
    // argv[0] sits first; no need to read a long command line to its end.
    in.read(buf, sizeof buf);
    text.assign(buf, static_cast<std::size_t>(in.gcount()));
    return text;
}

// The base name of argv[0]; the kernel's short name (at most 15 bytes) when
// the command line is empty (kernel threads, zombies) or unreadable.
std::string process_name(const std::filesystem::path& dir) {
    std::string cmdline = read_small(dir / "cmdline");
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    if (!argv0.empty()) {
        auto slash = argv0.rfind('/');
        std::string base = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
        if (!base.empty()) return base;
    }
    std::string comm = read_small(dir / "comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
    return comm;
}

}  // namespace

std::vector<std::string> running_process_names() {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec) return names;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string entry = it->path().filename().string();
        if (!all_digits(entry)) continue;
        // A process that ended during the scan simply gives nothing.
        std::string name = process_name(it->path());
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace vantor::platform
