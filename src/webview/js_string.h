#pragma once
#include <string>
#include <string_view>

namespace vantor::webview {

// Appends `text` as a double-quoted JSON/JavaScript string literal, escaped
// the way the JSON library writes it. Invalid UTF-8 becomes U+FFFD (the library's
// replacement), so the script stays valid whatever the bytes were;
// U+2028/U+2029 are escaped as well.
void append_js_string(std::string& out, std::string_view text);

}  // namespace vantor::webview
