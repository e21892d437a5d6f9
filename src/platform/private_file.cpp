#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

#include "core/base64.h"
#include "core/secret_bytes.h"
#include "platform/private_file.h"
#include "platform/private_file_parts.h"
#include "platform/system_random.h"

namespace vantor::platform {

namespace private_file {

namespace {

// A writer holds its temporary for milliseconds; anything this old was left
// by a run that ended before renaming it.
constexpr auto kStaleAfter = std::chrono::minutes(10);

std::string temporary_prefix(const std::filesystem::path& path) { return path.filename().string() + ".tmp-"; }

}  // namespace

std::filesystem::path temporary_name(const std::filesystem::path& path) {
    std::uint8_t tag[8] = {};
    if (!system_random(tag)) {
        // Unique enough within this process, and the exclusive create below
        // still refuses a clash.
        static std::uint64_t fallback = 0;
        const std::uint64_t n = ++fallback ^ static_cast<std::uint64_t>(
                                                  std::chrono::steady_clock::now().time_since_epoch().count());
        for (int i = 0; i < 8; ++i) tag[i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    auto name = path;
    name += std::filesystem::path(".tmp-" + hex_lower(tag));
    return name;
}

void remove_stale_temporaries(const std::filesystem::path& path) {
    const std::string prefix = temporary_prefix(path);
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        if (!entry.path().filename().string().starts_with(prefix)) continue;
        std::error_code e;
        if (!entry.is_regular_file(e) || entry.is_symlink(e)) continue;
        const auto written = std::filesystem::last_write_time(entry.path(), e);
        if (e || now - written < kStaleAfter) continue;
        std::filesystem::remove(entry.path(), e);
    }
}

Result<SmallFile> read_capped(std::size_t max_size, const ReadSome& read_some) {
    // One byte past the cap tells a file that grew since from one that fits.
    SmallFile out;
    out.bytes.resize(max_size + 1);
    std::size_t done = 0;
    while (done < out.bytes.size()) {
        auto n = read_some(std::span(out.bytes).subspan(done));
        if (!n) {
            secure_wipe(out.bytes.data(), out.bytes.size());
            return fail(n.error());
        }
        if (*n == 0) break;
        done += *n;
    }
    if (done > max_size) {
        secure_wipe(out.bytes.data(), out.bytes.size());
        return SmallFile{true, {}};
    }
    secure_wipe(out.bytes.data() + done, out.bytes.size() - done);
    out.bytes.resize(done);
    return out;
}

}  // namespace private_file

namespace {

// Takes `path` away when it still holds exactly `expected`. Moving it aside
// is atomic, so the check reads what was taken, not what a concurrent writer
// may be putting in its place; someone else's file is put back.
Status remove_if_holds(const std::filesystem::path& path, std::span<const std::uint8_t> expected) {
    const auto aside = private_file::temporary_name(path);
    auto moved = private_file::rename_no_replace(path, aside);
    std::error_code ec;
    if (!moved) {
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
        return fail(moved.error());
    }
    if (!*moved) return fail(std::string("temporary name taken"));
    auto taken = read_small_file(aside, expected.size());
    const bool same = taken && !taken->refused && std::ranges::equal(taken->bytes, expected);
    if (taken) secure_wipe(taken->bytes.data(), taken->bytes.size());
    if (same) {
        std::filesystem::remove(aside, ec);
        return {};
    }
    // Unless yet another writer has made a new file meanwhile, which then stands.
    auto back = private_file::rename_no_replace(aside, path);
    if (!back || !*back) std::filesystem::remove(aside, ec);
    return {};
}

}  // namespace

Result<std::optional<std::filesystem::path>> set_aside_if_holds(const std::filesystem::path& path,
                                                                std::span<const std::uint8_t> expected,
                                                                const std::string& suffix) {
    for (int n = 1; n < 100; ++n) {
        auto aside = path;
        std::string name = suffix;
        if (n > 1) name.append("-").append(std::to_string(n));
        aside += std::filesystem::path(name);
        auto moved = private_file::rename_no_replace(path, aside);
        std::error_code ec;
        if (!moved) {
            if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
            return fail(moved.error());
        }
        if (!*moved) continue;  // that name is taken: the next one
        // Moving is atomic, so this reads what was moved, not what a
        // concurrent writer may be putting in its place.
        auto taken = read_small_file(aside, expected.size());
        const bool same = taken && !taken->refused && std::ranges::equal(taken->bytes, expected);
        if (taken) secure_wipe(taken->bytes.data(), taken->bytes.size());
        if (same) return aside;
        // Not what the caller judged: back where it was, unless another file
        // stands there now; then it stays under the new name.
        auto back = private_file::rename_no_replace(aside, path);
        (void)back;
        return std::nullopt;
    }
    return fail(path.filename().string() + " 旁已无可用的文件名");
}

Result<bool> create_file_private(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                                 std::optional<std::span<const std::uint8_t>> replacing) {
    private_file::remove_stale_temporaries(path);
    // Written first: on a full disk nothing that is there is touched.
    auto tmp = private_file::write_temporary(path, data);
    if (!tmp) return fail(tmp.error());
    std::error_code ec;
    if (replacing) {
        if (auto removed = remove_if_holds(path, *replacing); !removed) {
            std::filesystem::remove(*tmp, ec);
            return fail(removed.error());
        }
    }
    auto moved = private_file::rename_no_replace(*tmp, path);
    if (!moved || !*moved) std::filesystem::remove(*tmp, ec);
    return moved;
}

}  // namespace vantor::platform
