#pragma once
// The page side of the WebKitGTK transport: a script message handler whose
// post answers with the reply, handed to bridge_script().
#include <string_view>

namespace vantor::webview {

// The fixed origin the embedded files are served under (a custom scheme).
inline constexpr const char* kWebKitAppOrigin = "vantor://app";

// Name of the script message handler the bridge posts to; the script below
// names it too.
inline constexpr const char* kIpcHandlerName = "__vantor_ipc";

// post(text) -> Promise of the reply text.
inline constexpr std::string_view kWebKitTransport = R"JS(  var mh = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__vantor_ipc;
  if (!mh) return;
  var post = mh.postMessage.bind(mh);
)JS";

}  // namespace vantor::webview
