#pragma once
// Results are compact with members in the documented order: ordered_json.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

using Json = nlohmann::ordered_json;

inline std::string to_compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Parses untrusted text without throwing; nullopt on any fault or when
// nesting exceeds max_depth.
std::optional<Json> parse_json(std::string_view text, std::size_t max_depth = 64);

// Appends `utf8` (well-formed UTF-8) as a JSON string, escaped the way the
// JSON library writes it: quote, backslash and control characters only.
// Written straight, for hot paths that cannot afford a JSON document.
void append_json_string(std::string& out, std::string_view utf8);

}  // namespace vantor
