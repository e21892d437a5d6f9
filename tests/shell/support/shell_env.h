#pragma once
// Temporary data directories and the client log's lines for shell tests.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantor::testing {

class TempDir {
public:
    // A stable tag gives the same directory in a death test's child, which
    // runs the test body again in a new process.
    explicit TempDir(const std::string& tag, bool stable = false) {
        path_ = std::filesystem::temp_directory_path() /
                (stable ? "vantor-test-" + tag + "-" + std::to_string(std::hash<std::string>{}(VANTOR_BINARY_DIR) % 100000)
                        : "vantor-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    static int& counter() {
        static int c = 0;
        return c;
    }
    std::filesystem::path path_;
};

// Sets or unsets a variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline std::vector<std::string> read_lines(const std::filesystem::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The entry text of a "{ms} {text}" line; nullopt when the line has no time.
inline std::optional<std::string> entry_text(const std::string& line) {
    auto sp = line.find(' ');
    if (sp == std::string::npos || sp == 0) return std::nullopt;
    for (std::size_t i = 0; i < sp; ++i)
        if (line[i] < '0' || line[i] > '9') return std::nullopt;
    return line.substr(sp + 1);
}

}  // namespace vantor::testing
