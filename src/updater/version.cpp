#include "updater/version.h"

#include <charconv>

namespace vantor::updater {

std::string Version::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<Version> parse_version(std::string_view text) {
    Version v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const char* begin = text.data() + at;
        const char* end = text.data() + text.size();
        // No sign, no leading zero (two spellings of one number would compare equal).
        if (begin == end || *begin < '0' || *begin > '9' || (*begin == '0' && begin + 1 < end && begin[1] >= '0' &&
                                                             begin[1] <= '9'))
            return std::nullopt;
        auto [p, ec] = std::from_chars(begin, end, *parts[i]);
        if (ec != std::errc{} || *parts[i] > 99999) return std::nullopt;
        at = static_cast<std::size_t>(p - text.data());
    }
    if (at != text.size()) return std::nullopt;
    return v;
}

}  // namespace vantor::updater
