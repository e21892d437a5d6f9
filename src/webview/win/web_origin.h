#pragma once
// The origin the embedded files are served under in the WebView2 window.
namespace vantor::webview::win {

// An https origin on a reserved name that never resolves: the runtime's
// request filter answers it from the executable, and a request that somehow
// got past the filter could not reach any machine.
inline constexpr char kWebViewAppOrigin[] = "https://app.vantor.invalid";

}  // namespace vantor::webview::win
