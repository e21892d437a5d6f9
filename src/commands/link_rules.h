#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantor::commands {

// The refusal text for a link the client must not open, in rule order:
// only http/https (and no control character, DEL or white space anywhere),
// then no local address anywhere in it. nullopt when allowed.
std::optional<std::string> check_external_link(std::string_view url);

}  // namespace vantor::commands
