#include "commands/link_rules.h"

namespace vantor::commands {

namespace {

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
    if (!copy.starts_with("https://") && !copy.starts_with("http://")) return "只允许打开 http/https 链接";
    if (copy.find("127.0.0.1") != std::string::npos || copy.find("localhost") != std::string::npos)
        return "不允许从客户端打开本地地址";
    return std::nullopt;
}

}  // namespace vantor::commands
