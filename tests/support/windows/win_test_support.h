#pragma once
// Shared by the Windows suites: temporary directories, environment changes
// undone at scope end, and this executable's helper modes (a test starts a
// copy of itself with VANTOR_TEST_HELPER set to act as a child process).
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vantor::wintest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, removes) a variable; the old state comes back at scope end.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, std::optional<std::wstring> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

std::filesystem::path this_executable();
std::string read_file(const std::filesystem::path& p);

// Helper modes, chosen by VANTOR_TEST_HELPER in the child's environment:
//   sleep  waits (two minutes at most, so nothing outlives a failed run)
//   echo   writes each argument on a line to stdout, "cwd=" + directory to stderr
//   tree   starts a "sleep" child of itself, writes "child {pid}" and sleeps
//   orphan starts a "sleep" child holding its standard handles, writes "child {pid}" and ends
inline constexpr wchar_t kHelperVar[] = L"VANTOR_TEST_HELPER";

// True when the process with this id ends within `ms`.
bool process_ends_within(DWORD pid, DWORD ms);
bool process_running(DWORD pid);

}  // namespace vantor::wintest
