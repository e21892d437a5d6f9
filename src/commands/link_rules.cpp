#include "commands/link_rules.h"

#include "core/utf8.h"

namespace vantor::commands {

namespace {

bool unicode_space(char32_t c) {
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// What the opener must never be handed: a NUL cuts the link short (what
// opens is not what was checked), a line break or space makes the rest of it
// another argument or a file path to the system's opener. A real link carries
// these percent-encoded.
bool has_control_or_space(std::string_view url) {
    for (std::size_t i = 0; i < url.size();) {
        const auto b = static_cast<unsigned char>(url[i]);
        if (b <= 0x20 || b == 0x7F) return true;
        if (b < 0x80) {
            ++i;
            continue;
        }
        auto cp = utf8::decode(url, i);
        if (!cp) {
            ++i;
            continue;
        }
        if (unicode_space(cp->value)) return true;
        i += cp->length;
    }
    return false;
}

// The rules look only for the texts "https://", "http://", "127.0.0.1" and
// "localhost". Full Unicode lower-casing turns a few characters outside ASCII
// into ASCII letters (U+212A KELVIN SIGN into 'k', U+0130 into 'i' with a
// combining dot), but none of those letters occurs in the rules' texts, so
// ASCII lower-casing decides every link exactly as full lower-casing would.
std::string lowered_for_checks(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::optional<std::string> check_external_link(std::string_view url) {
    const std::string copy = lowered_for_checks(url);
    if ((!copy.starts_with("https://") && !copy.starts_with("http://")) || has_control_or_space(url))
        return "只允许打开 http/https 链接";
    if (copy.find("127.0.0.1") != std::string::npos || copy.find("localhost") != std::string::npos)
        return "不允许从客户端打开本地地址";
    return std::nullopt;
}

}  // namespace vantor::commands
