#pragma once
#include <filesystem>
#include <optional>

namespace vantor::platform {

// The running program's own file; nullopt when the system cannot say.
std::optional<std::filesystem::path> executable_path();

}  // namespace vantor::platform
