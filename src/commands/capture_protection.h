#pragma once
#include <string>

#include "core/result.h"

namespace vantor::commands {

// "excluded", "monitor" or "none" for the calling page's window;
// native_window is null when the page has none.
Result<std::string> set_capture_protection(void* native_window, bool enabled);

}  // namespace vantor::commands
