#pragma once
// What the two backends of private_file.h share: temporary names and the
// steps each system does its own way.
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.h"

namespace vantor::platform::private_file {

// "{name}.tmp-{16 random hex digits}" beside `path`: a file left by a killed
// run never blocks a later one.
std::filesystem::path temporary_name(const std::filesystem::path& path);
// Removes temporary files of `path` old enough that no live writer can own them.
void remove_stale_temporaries(const std::filesystem::path& path);

// A new owner-only temporary beside `path` holding `data`, flushed.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& path, std::span<const std::uint8_t> data);
// Renames `from` to `to` unless `to` exists: false then, and nothing moved.
Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vantor::platform::private_file
