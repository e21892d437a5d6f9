/*
 * Reduces URLs to a normalised origin string and compares origins for equality to decide which
 * navigations are allowed. The constructor stores the app's origin and the origins listed under
 * frame-src; allows() and is_app_document() later run the asked URL through the same url_origin(),
 * so both sides get equal treatment of case, port and user info. An empty string means no origin,
 * and callers must test for it before comparing, or two malformed URLs would count as the same
 * place.
 */
#include "webview/navigation_policy.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace vantor::webview {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// Host characters the engines hand over after canonicalisation; anything
// else (escapes, spaces, non-ASCII) is refused rather than interpreted.
bool plain_host_char(char c) { return is_alpha(c) || is_digit(c) || c == '.' || c == '-' || c == '_' || c == '~'; }

int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return -1;
}

// The 12 characters taken fit about:srcdoc exactly, while about:blank has 11, so url[11] is read
// only when a twelfth character exists. A query or fragment may follow about:blank, but
// about:srcdoc must stand alone.
bool is_empty_document(std::string_view url) {
    std::string u = lowered(url.substr(0, std::min<std::size_t>(url.size(), 12)));
    if (u == "about:srcdoc") return url.size() == 12;
    if (!u.starts_with("about:blank")) return false;
    return url.size() == 11 || url[11] == '?' || url[11] == '#';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string url_origin(std::string_view url) {
    // A blob belongs to the origin that made it.
    if (url.size() > 5 && lowered(url.substr(0, 5)) == "blob:") {
        url.remove_prefix(5);
        // One level of blob: is unwrapped; a blob inside a blob gets no origin.
        if (url.size() >= 5 && lowered(url.substr(0, 5)) == "blob:") return {};
    }
    std::size_t i = 0;
    if (url.empty() || !is_alpha(url[0])) return {};
    while (i < url.size() && (is_alpha(url[i]) || is_digit(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
        ++i;
    if (url.substr(i, 3) != "://") return {};
    std::string scheme = lowered(url.substr(0, i));
    std::string_view rest = url.substr(i + 3);
    // A backslash ends the authority like a slash, since browsers treat it so in http URLs.
    // Cutting here first keeps an @ in the path or query from being taken for user info.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    // The last @ counts: in a@b@c the host is c.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host, port;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return {};
        host = authority.substr(0, close + 1);
        for (char c : host.substr(1, host.size() - 2))
            if (!is_digit(c) && !(lower(c) >= 'a' && lower(c) <= 'f') && c != ':' && c != '.') return {};
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return {};
            port = after.substr(1);
        }
    } else {
        auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
        for (char c : host)
            if (!plain_host_char(c)) return {};
    }
    if (host.empty() || host == "[]") return {};

    std::string origin = std::move(scheme);
    origin.append("://").append(lowered(host));
    if (!port.empty()) {
        std::uint32_t n = 0;
        for (char c : port) {
            if (!is_digit(c)) return {};
            n = n * 10 + static_cast<std::uint32_t>(c - '0');
            // Checked per digit, so n never passes 655359 and cannot wrap, however long the port
            // is.
            if (n > 65535) return {};
        }
        // Comparing numbers drops leading zeros too: https with port 0443 equals https without a
        // port. The first i characters of origin are still the scheme, and -1 for an unknown
        // scheme matches no port.
        if (static_cast<int>(n) != default_port(origin.substr(0, i))) origin.append(":").append(std::to_string(n));
    }
    return origin;
}

NavigationPolicy::NavigationPolicy(std::string_view app_url, std::string_view csp) : app_origin_(url_origin(app_url)) {
    while (!csp.empty()) {
        auto semi = csp.find(';');
        std::string_view directive = trim(csp.substr(0, semi));
        csp = semi == std::string_view::npos ? std::string_view{} : csp.substr(semi + 1);
        auto space = directive.find_first_of(" \t");
        if (lowered(directive.substr(0, space)) != "frame-src" || space == std::string_view::npos) continue;
        std::string_view sources = directive.substr(space);
        while (!(sources = trim(sources)).empty()) {
            auto end = sources.find_first_of(" \t");
            std::string_view source = sources.substr(0, end);
            sources = end == std::string_view::npos ? std::string_view{} : sources.substr(end);
            if (source.find('*') != std::string_view::npos) continue;
            // Quoted keywords and bare scheme or host sources have no ://, so they yield no origin
            // and are dropped.
            std::string origin = url_origin(source);
            if (!origin.empty() && origin != app_origin_ &&
                std::find(frame_origins_.begin(), frame_origins_.end(), origin) == frame_origins_.end())
                frame_origins_.push_back(std::move(origin));
        }
    }
}

bool NavigationPolicy::is_app_document(std::string_view url) const {
    return !app_origin_.empty() && url_origin(url) == app_origin_;
}

bool NavigationPolicy::allows(std::string_view url, FrameScope scope) const {
    // A policy whose app URL gave no origin allows nothing, even if frame-src filled
    // frame_origins_.
    if (app_origin_.empty()) return false;
    if (is_app_document(url)) return true;
    if (scope == FrameScope::top) return false;
    if (is_empty_document(url)) return scope == FrameScope::sub;
    std::string origin = url_origin(url);
    return !origin.empty() && std::find(frame_origins_.begin(), frame_origins_.end(), origin) != frame_origins_.end();
}

}  // namespace vantor::webview
