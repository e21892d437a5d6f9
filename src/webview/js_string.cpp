#include "webview/js_string.h"

#include "core/json.h"
#include "core/utf8.h"

namespace vantor::webview {

void append_js_string(std::string& out, std::string_view text) {
    // A JSON string is a JavaScript string literal. Text that is not UTF-8 is
    // written by the JSON library, which replaces what is not.
    std::string literal;
    if (utf8::valid(text)) {
        literal.reserve(text.size() + 2);
        append_json_string(literal, text);
    } else {
        literal = to_compact(Json(std::string(text)));
    }
    out.reserve(out.size() + literal.size());
    // The two line separators end a literal in engines before ES2019.
    std::size_t from = 0;
    for (std::size_t at = literal.find("\xE2\x80", from); at != std::string::npos; at = literal.find("\xE2\x80", from)) {
        if (at + 2 < literal.size() && (literal[at + 2] == '\xA8' || literal[at + 2] == '\xA9')) {
            out.append(literal, from, at - from);
            out += literal[at + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        } else {
            out.append(literal, from, at + 2 - from);
            at -= 1;  // resume right after the two bytes
        }
        from = at + 3;
    }
    out.append(literal, from, std::string::npos);
}

}  // namespace vantor::webview
