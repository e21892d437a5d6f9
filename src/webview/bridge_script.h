#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vantor::webview {

// A batch of events as the page's delivery function takes it, one JSON text:
// ["name", [payload, ...], "other", [payload, ...], ...], consecutive events
// of one name sharing a list. `batch` is name, payload JSON, name, payload
// JSON, ... as the event hub hands it over (payloads already JSON text).
std::string event_batch_json(const std::vector<std::string>& batch);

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
// What the script offers the page besides the commands (empty: null).
struct BridgeOffer {
    std::string_view default_api_base;  // the API address to start with
    std::string_view verifier;          // how this system verifies the user
    bool reports_downloads = false;     // the page hears kDownloadEvent
};

// Where a download of the page went, told to the page (see App).
inline constexpr const char* kDownloadEvent = "vantor://download";
std::string bridge_script(std::string_view token, std::string_view allowed_origin,
                          BridgeTransport transport = BridgeTransport::webkit_message_handler,
                          const BridgeOffer& offer = {});

}  // namespace vantor::webview
