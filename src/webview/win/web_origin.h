#pragma once
// The origin the embedded files are served under in the WebView2 window, and
// the engine arguments that let that page reach an API server anywhere.
namespace vantor::webview::win {

// An https origin on a reserved name that never resolves: the runtime's
// request filter answers it from the executable, and a request that somehow
// got past the filter could not reach any machine. The demo server and
// departments' servers allow it for CORS, so it stays.
inline constexpr char kWebViewAppOrigin[] = "https://app.vantor.invalid";

// The API server is whatever address the user typed on the sign-in screen,
// usually an intranet http:// host name. From an https page the engine
// blocks such a fetch as mixed content and rewrites such a picture to
// https://, where it is lost. Serving the page from http:// instead would cost
// the secure context (the clipboard a refused link falls back to, the
// players' protected media) and, under local-network checks, every request
// to a private address: a page that is not secure may not make one at all.
// So the page stays secure and the engine is told to
// - run insecure content (the fetches to http:// servers),
// - leave http:// pictures as they are instead of upgrading them,
// - check local-network access: with the checks on, a request to a private
//   or loopback address is neither upgraded nor blocked as mixed content but
//   waits for the local-network permission, which the host grants to the app
//   (WinWindow::on_permission); with them off, a picture from a private IP
//   address stays blocked. The runtime leaves them off unless asked.
// The end-to-end suite (ui/e2e/windows.test.ts) reads this line and runs the
// page in Chromium with exactly these arguments.
inline constexpr char kWebViewEngineArguments[] =
    "--allow-running-insecure-content "
    "--enable-features=LocalNetworkAccessChecks,msWebViewAllowLocalNetworkAccessChecks "
    "--disable-features=AutoupgradeMixedContent";

}  // namespace vantor::webview::win
