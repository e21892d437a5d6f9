#pragma once
#include <string>

#include "core/result.h"

namespace vantor::platform {

// Hands `url`, unchanged, to the system's URL handler as one argument (no
// shell), without waiting for it (Windows: rundll32 url.dll,FileProtocolHandler;
// Linux: xdg-open from PATH). Fails with the system's text when the handler
// cannot be started.
Status open_url_in_browser(const std::string& url);

}  // namespace vantor::platform
