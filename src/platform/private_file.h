#pragma once
// Whole-file reads and replacements for small private files (the device key).
// Errors are the system's text, "{description} (os error {code})".
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/result.h"

namespace vantor::platform {

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

// Writes `data` to a new owner-only temporary file beside `path`, flushes it
// and renames it over `path`, so that readers see the old content or the new
// one, never a part. The temporary file is removed on failure.
Status replace_file_private(const std::filesystem::path& path, std::span<const std::uint8_t> data);

}  // namespace vantor::platform
