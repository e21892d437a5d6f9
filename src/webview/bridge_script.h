#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vantor::webview {

// Name of the script message handler the bridge posts to.
inline constexpr const char* kIpcHandlerName = "__vantor_ipc";

// The user script injected at document start into the top frame of windows
// that get the bridge. `token` is the per-run secret that proves a message
// comes from this script (frames of other origins can reach the message
// handler but not the script's closure); `origins` are the page origins
// allowed to receive the bridge.
enum class BridgeTransport {
    webkit_message_handler,  // a script message handler that answers the post
    web_message,             // numbered posts, answers as web messages (WebView2)
};
std::string bridge_script(std::string_view token, std::string_view allowed_origin,
                          BridgeTransport transport = BridgeTransport::webkit_message_handler);

}  // namespace vantor::webview
