#pragma once
#include <cstddef>
#include <string>

#include "core/result.h"

namespace vantor::commands {

// Opens an http/https link in the system's browser, as received, after the
// link rules; null on success.
Result<std::nullptr_t> open_external(const std::string& url);

}  // namespace vantor::commands
