#pragma once
// Hands a checked update package to the system's installer.
//   Linux: the .deb through `pkexec apt-get install` (polkit asks for the
//   administrator's consent); where either is missing, the command to run.
//   Windows: a copy of this program waits for it to end, runs
//   `msiexec /i PACKAGE /<mode>` and starts the installed program again.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace vantor::platform {

struct InstallStart {
    enum class Kind { installed, restarting, manual } kind = Kind::manual;
    std::string command;  // manual: what to run by hand
};

struct InstallerPaths {
    std::filesystem::path elevate = "/usr/bin/pkexec";
    std::filesystem::path apt_get = "/usr/bin/apt-get";
    // Windows: the program that carries the update step and the one started
    // afterwards; empty means this program (an installed one in the tests).
    std::filesystem::path step_program;
    std::filesystem::path restart_program;
};

// `mode` is the Windows install mode ("passive"); Linux has none.
Result<InstallStart> install_package(const std::filesystem::path& package, const std::string& mode,
                                     const InstallerPaths& paths = {});

// The Windows program's update step, when this process was started as one:
// its exit code; otherwise nothing (and always nothing on Linux).
std::optional<int> run_update_step_if_asked();

}  // namespace vantor::platform
