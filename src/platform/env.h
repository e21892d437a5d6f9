#pragma once
#include <optional>
#include <string>

namespace vantor::platform {

// The variable's value when it is set and valid Unicode (UTF-8 here, UTF-16 on
// Windows, converted to UTF-8); nullopt otherwise.
std::optional<std::string> env_var(const char* name);

// The variable's value whenever it is set, invalid sequences replaced by
// U+FFFD: for checks where presence matters more than the exact text.
std::optional<std::string> env_var_raw(const char* name);

}  // namespace vantor::platform
