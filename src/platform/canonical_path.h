#pragma once
#include <filesystem>
#include <optional>

namespace vantor::platform {

// Absolute, links resolved, in the system's canonical form; nullopt when any
// part does not exist or cannot be resolved.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& p);

}  // namespace vantor::platform
