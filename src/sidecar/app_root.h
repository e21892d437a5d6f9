#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace vantor::sidecar {

// What the application root is found from.
struct AppRootSource {
    std::optional<std::string> env_root;                 // VANTOR_APP_ROOT, when set and valid text
    std::optional<std::filesystem::path> executable;     // the running program's file

    static AppRootSource current();
};

// VANTOR_APP_ROOT verbatim; else the executable's directory, or three levels
// above it (canonicalised) when it has no "workers" (a build tree).
std::filesystem::path resolve_app_root(const AppRootSource& source);

// The metadata query succeeds (links followed).
bool path_exists(const std::filesystem::path& p);

}  // namespace vantor::sidecar
