#include "commands/link_rules.h"

namespace vantor::commands {

namespace {

// The rules look only for ASCII letters, digits, ':', '/' and '.', and no
// character outside ASCII lower-cases to any of them, so ASCII lower-casing
// decides every link exactly as full Unicode lower-casing would.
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
