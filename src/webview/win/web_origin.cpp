/*
 * Tests whether a URL lies under one origin by comparing the origin as a case-insensitive prefix.
 */
#include "webview/win/web_origin.h"

namespace vantor::webview::win {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_page_of_origin(std::string_view url, std::string_view origin) {
    if (origin.empty() || url.size() < origin.size()) return false;
    for (std::size_t i = 0; i < origin.size(); ++i)
        if (lower(url[i]) != lower(origin[i])) return false;
    if (url.size() == origin.size()) return true;
    char next = url[origin.size()];
    // The prefix must end where the authority ends: a '.' or ':' here would mean a longer host or
    // a port.
    return next == '/' || next == '?' || next == '#';
}

bool top_navigation_allowed(std::string_view url, std::string_view allowed_origin) {
    return is_page_of_origin(url, allowed_origin);
}

}  // namespace vantor::webview::win
