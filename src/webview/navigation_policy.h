#pragma once
// Where the windows of the app may go. The main window only ever shows the
// app: every web-view backend asks this one rule about every navigation it
// is told to make, so a second backend cannot drift from the first.
//
// What each backend must do with it:
//   - ask allows() before any navigation (link, script, form, redirect,
//     history, reload) and refuse it when the answer is no, leaving the page
//     as it was;
//   - refuse every new window (window.open, target=_blank);
//   - take a dropped file or URL itself: a drop never navigates and never
//     reaches the page;
//   - give the bridge global, command replies and events only to documents
//     for which is_app_document() holds.
#include <string>
#include <string_view>
#include <vector>

namespace vantor::webview {

// Which frame a navigation would load into.
enum class FrameScope {
    top,      // the window's own page
    sub,      // a frame inside it
    unknown,  // the engine cannot tell yet; it must ask again once it can
};

class NavigationPolicy {
public:
    // Allows nothing.
    NavigationPolicy() = default;
    // `app_url` is any URL of the app's own origin (the embedded origin, or a
    // development server). Frames may also load the origins that the
    // content-security policy's frame-src names; keywords other than 'self'
    // and wildcards are not taken.
    NavigationPolicy(std::string_view app_url, std::string_view content_security_policy);

    const std::string& app_origin() const { return app_origin_; }
    const std::vector<std::string>& frame_origins() const { return frame_origins_; }

    // The top frame: the app's origin only. A frame: the app's origin, the
    // frame origins, and the empty document. Unknown: what either could load,
    // except the empty document (it would blank the app if it were the top).
    bool allows(std::string_view url, FrameScope scope) const;

    // Documents that may see the bridge, its replies and events.
    bool is_app_document(std::string_view url) const;

    static constexpr bool allows_new_windows() { return false; }

private:
    std::string app_origin_;
    std::vector<std::string> frame_origins_;
};

// "scheme://host[:port]" of a hierarchical URL: scheme and host lower-case,
// user info dropped, a scheme's default port left out. Empty for URLs without
// an authority (about:, data:, javascript:, mailto:, file:) and for anything
// malformed. A blob: URL has the origin of the URL inside it.
std::string url_origin(std::string_view url);

}  // namespace vantor::webview
