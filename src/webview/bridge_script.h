#pragma once
#include <string>
#include <string_view>

namespace vantor::webview {

// The user script injected at document start into the top frame of windows
// that get the bridge. `token` is the per-run secret that proves a message
// comes from this script (frames of other origins can reach the message
// handler but not the script's closure); `allowed_origin` is the page origin
// allowed to receive the bridge. `transport` is the engine's part, brought by
// its backend: script that defines post(text), a Promise of the reply text,
// and returns early where the engine's channel is missing; it may hand event
// batches to deliver(batch).
// What the script offers the page besides the commands (empty: null).
struct BridgeOffer {
    std::string_view default_api_base;  // the API address to start with
    std::string_view verifier;          // how this system verifies the user
    bool reports_downloads = false;     // the page hears kDownloadEvent
};
std::string bridge_script(std::string_view token, std::string_view allowed_origin, std::string_view transport,
                          const BridgeOffer& offer = {});

// Where a download of the page went, told to the page (see App).
inline constexpr const char* kDownloadEvent = "vantor://download";

}  // namespace vantor::webview
