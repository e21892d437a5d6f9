#pragma once
// The origin the embedded files are served under in the WebView2 window, and
// the origin tests the host makes on addresses the runtime reports.
#include <string>
#include <string_view>

namespace vantor::webview::win {

// An https origin on a reserved name that never resolves: the runtime's
// request filter answers it from the executable, and a request that somehow
// got past the filter could not reach any machine.
inline constexpr char kWebViewAppOrigin[] = "https://app.vantor.invalid";

// True when `url` is a page of `origin` ("scheme://host[:port]"): the origin
// itself, or followed by "/", "?" or "#". Scheme and host compare without
// regard to letter case, as the engine treats them.
bool is_page_of_origin(std::string_view url, std::string_view origin);

// Whether the top-level document may go to `url`.
bool top_navigation_allowed(std::string_view url, std::string_view allowed_origin);

}  // namespace vantor::webview::win
