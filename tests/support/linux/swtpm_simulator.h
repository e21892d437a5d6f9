#pragma once
// A private TPM 2.0 simulator (swtpm) for one test: its own state directory,
// two free loopback ports, started in its own process group and stopped by
// its pid when the object goes.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/test_env.h"

namespace vantor::testing_support {

class SwtpmSimulator {
public:
    SwtpmSimulator();
    ~SwtpmSimulator();
    SwtpmSimulator(const SwtpmSimulator&) = delete;
    SwtpmSimulator& operator=(const SwtpmSimulator&) = delete;

    // Set when the simulator could not be made ready; the test should fail with it.
    const std::optional<std::string>& start_error() const { return error_; }
    // The TCTI configuration that reaches it.
    std::string tcti() const;
    const std::filesystem::path& state_dir() const { return state_.path(); }

    // Ends the simulator (SIGKILL) and reaps it; its state stays.
    void kill();
    // Starts it again on the same ports and state, as after a power cycle.
    bool restart();
    // Freezes and thaws it (SIGSTOP / SIGCONT): a TPM that stops answering.
    void freeze();
    void thaw();
    pid_t pid() const { return pid_; }

private:
    bool launch();
    TempDir state_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::optional<std::string> error_;
};

}  // namespace vantor::testing_support
