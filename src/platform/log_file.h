#pragma once
// Append-only writes that keep no handle open between calls: each call opens
// (creating the file), writes once and closes, with sharing that lets other
// programs read, write or delete the file meanwhile.
#include <filesystem>
#include <string_view>

namespace vantor::platform {

// False when the file could not be opened or the write failed.
bool append_to_file(const std::filesystem::path& path, std::string_view data);

}  // namespace vantor::platform
