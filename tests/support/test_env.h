#pragma once
// What the shared suites need from the system, written once for Linux and
// Windows: environment changes, a private temporary directory, this test
// program started again as a child, and the system texts tests compare with.
// Text in and out is UTF-8 on both.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantor::testing_support {

void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);
std::optional<std::string> get_env(const std::string& name);

// Sets (or, with nullopt, removes) a variable; the old state comes back at scope end.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it at scope end.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "vantor-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// UTF-8 both ways, whatever the narrow encoding of paths is on the system.
std::filesystem::path utf8_path(const std::string& text);
std::string utf8_of(const std::filesystem::path& p);

struct ChildRun {
    std::optional<std::string> start_error;  // set when the child could not be started
    std::string out, err;
};

// Runs this test program with `args` and waits for it, both streams read.
ChildRun run_this_program(const std::vector<std::string>& args);

// The system's text for a file that does not exist, as the platform layer
// reports it ("{description} (os error 2)").
std::string file_not_found_text();

}  // namespace vantor::testing_support
