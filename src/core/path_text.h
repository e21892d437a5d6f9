#pragma once
// Paths from and to UTF-8 text. The narrow form of std::filesystem::path is
// the system's code page on Windows, so a UTF-8 std::string handed to it (or
// taken from path::string()) garbles every non-ASCII name there.
#include <filesystem>
#include <string>
#include <string_view>

namespace vantor {

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

}  // namespace vantor
