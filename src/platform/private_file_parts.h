#pragma once
// What the two backends of private_file.h share: temporary names and the
// steps each system does its own way.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "core/result.h"
#include "platform/private_file.h"

namespace vantor::platform::private_file {

// "{name}.tmp-{16 random hex digits}" beside `path`: a file left by a killed
// run never blocks a later one.
std::filesystem::path temporary_name(const std::filesystem::path& path);
// Removes temporary files of `path` old enough that no live writer can own them.
void remove_stale_temporaries(const std::filesystem::path& path);

// The bytes of an opened small file, read through `read_some` (bytes read
// into the span, 0 at the end, or the system's error text): at most
// max_size + 1, so that a file grown past the cap is refused rather than cut.
// Whatever was read is wiped on every path that drops it.
using ReadSome = std::function<Result<std::size_t>(std::span<std::uint8_t>)>;
Result<SmallFile> read_capped(std::size_t max_size, const ReadSome& read_some);

// A new owner-only temporary beside `path` holding `data`, flushed.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& path, std::span<const std::uint8_t> data);
// Renames `from` to `to` unless `to` exists: false then, and nothing moved.
Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vantor::platform::private_file
