#pragma once
// Small private files (the device key): bounded reads that never block and
// never touch anything but a regular file, and creation that only one writer
// across processes wins. Errors are the system's text,
// "{description} (os error {code})".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace vantor::platform {

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

// What a bounded read found. `refused`: something is there, but not a regular
// file (a FIFO, a device, also through a symbolic link) or larger than
// `max_size`; it was not read and `bytes` is empty. A directory fails with
// the system's text, as a read of it would.
struct SmallFile {
    bool refused = false;
    std::vector<std::uint8_t> bytes;
};
// Never blocks on what it finds and reads at most max_size + 1 bytes. A
// missing file (a dangling link included) is an error with the system's text.
Result<SmallFile> read_small_file(const std::filesystem::path& path, std::size_t max_size);

// Writes `data` to a new owner-only temporary file beside `path`, flushes it
// and renames it over `path`, so that readers see the old content or the new
// one, never a part. The temporary file is removed on failure.
Status replace_file_private(const std::filesystem::path& path, std::span<const std::uint8_t> data);

// The same, but `path` is only created: true when this call made it, false
// when a file of that name was there (another writer won); that file is left
// as it is. With `replacing`, a file still holding exactly those bytes is
// taken away first, once the new content is safely written; a file another
// writer has put there since stays.
Result<bool> create_file_private(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                                 std::optional<std::span<const std::uint8_t>> replacing = std::nullopt);

// Moves `path` to a new name beside it, "{name}{suffix}" (or, that name being
// taken, "{name}{suffix}-2" and on), when it still holds exactly `expected`:
// the new name. nullopt when it is gone, or holds something else by now; then
// nothing is moved for good (a file that changed meanwhile is put back, or,
// where yet another has taken its place, kept under the new name). Nothing
// is ever removed.
Result<std::optional<std::filesystem::path>> set_aside_if_holds(const std::filesystem::path& path,
                                                                std::span<const std::uint8_t> expected,
                                                                const std::string& suffix);

}  // namespace vantor::platform
