#include "core/json.h"

namespace vantor {

std::optional<Json> parse_json(std::string_view text, std::size_t max_depth) {
    // The library's reader takes a NUL byte for the end of the input and
    // would ignore whatever follows; no JSON text holds a raw NUL.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::size_t depth = 0;
    bool too_deep = false;
    Json::parser_callback_t cb = [&](int, Json::parse_event_t ev, Json&) {
        if (ev == Json::parse_event_t::object_start || ev == Json::parse_event_t::array_start) {
            if (++depth > max_depth) too_deep = true;
        } else if (ev == Json::parse_event_t::object_end || ev == Json::parse_event_t::array_end) {
            --depth;
        }
        return !too_deep;
    };
    Json j = Json::parse(text.begin(), text.end(), cb, false);
    if (too_deep || j.is_discarded()) return std::nullopt;
    return j;
}

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t from = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s, from, i - from);
        from = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(s, from, std::string_view::npos);
    out += '"';
}

}  // namespace vantor
