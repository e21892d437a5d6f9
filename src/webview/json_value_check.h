#pragma once
#include <cstddef>
#include <string_view>

namespace vantor::webview {

// True when `text` is exactly one JSON value (whitespace around it allowed),
// in well-formed UTF-8, nested no deeper than `max_depth` arrays and objects.
// What JavaScript's JSON.parse accepts, checked without building anything:
// the event hub runs it on every payload on the producer's thread.
bool is_json_value(std::string_view text, std::size_t max_depth = 64);

}  // namespace vantor::webview
