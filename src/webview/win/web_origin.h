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
// the secure context the page relies on (crypto.randomUUID, the clipboard)
// and, under local-network checks, every request to a private address.
// So the page stays secure and the engine is told to
// - run insecure content (the fetches to http:// servers),
// - leave http:// pictures as they are instead of upgrading them,
// - not hold requests to loopback and private addresses for a permission
//   prompt nobody could answer: the window shows our own files and the
//   navigation policy's players, nothing else.
// The end-to-end suite (ui/e2e/windows.test.ts) reads this line and runs the
// page in Chromium with exactly these arguments.
inline constexpr char kWebViewEngineArguments[] =
    "--allow-running-insecure-content "
    "--disable-features=AutoupgradeMixedContent,LocalNetworkAccessChecks,msWebViewAllowLocalNetworkAccessChecks";

}  // namespace vantor::webview::win
