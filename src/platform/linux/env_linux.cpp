#include "platform/env.h"

#include <cstdlib>
#include <string_view>

namespace vantor::platform {

namespace {

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t cp;
        if (c < 0x80) { ++i; continue; }
        else if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string s(v);
    if (!valid_utf8(s)) return std::nullopt;
    return s;
}

std::optional<std::string> env_var_raw(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string_view in(v);
    std::string out;
    for (std::size_t i = 0; i < in.size();) {
        // Keep each valid sequence; replace each bad byte.
        std::size_t n = 1;
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c >= 0x80) {
            n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            if (n == 0 || i + n > in.size() || !valid_utf8(in.substr(i, n))) {
                out += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
        }
        out.append(in.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace vantor::platform
