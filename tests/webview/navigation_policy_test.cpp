// The one rule every web-view backend asks before a navigation.
#include <gtest/gtest.h>

#include "webview/navigation_policy.h"

using vantor::webview::FrameScope;
using vantor::webview::NavigationPolicy;
using vantor::webview::url_origin;

namespace {

constexpr const char* kCsp =
    "default-src 'self'; script-src 'self'; "
    "frame-src https://www.youtube.com https://www.youtube-nocookie.com";

TEST(NavigationPolicy, OriginOfAUrl) {
    struct Case {
        const char* url;
        const char* origin;
    };
    const Case cases[] = {
        {"vantor://app/index.html", "vantor://app"},
        {"vantor://app", "vantor://app"},
        {"VANTOR://App/x", "vantor://app"},
        {"http://localhost:5173/", "http://localhost:5173"},
        {"http://localhost:80/a", "http://localhost"},
        {"https://example.com:443/a?b#c", "https://example.com"},
        {"https://example.com:0443/", "https://example.com"},
        {"http://[::1]:8080/x", "http://[::1]:8080"},
        // User info is not the host.
        {"vantor://app@evil.example/", "vantor://evil.example"},
        {"http://localhost:5173@evil.example/", "http://evil.example"},
        // The authority ends at a backslash, as the engines read it.
        {"https://evil.example\\@vantor://app/", "https://evil.example"},
        // No authority, or nothing that can be trusted to be one.
        {"file:///etc/hostname", ""},
        {"about:blank", ""},
        {"data:text/html,<p>x</p>", ""},
        {"blob:vantor://app/0f3c", "vantor://app"},
        {"blob:https://evil.example/0f3c", "https://evil.example"},
        {"blob:blob:vantor://app/0f3c", ""},
        {"javascript:alert(1)", ""},
        {"mailto:a@b.c", ""},
        {"vantor:app/index.html", ""},
        {"http://exa mple.com/", ""},
        {"http://ex%61mple.com/", ""},
        {"http://localhost:99999/", ""},
        {"http://localhost:5173x/", ""},
        {"http://[::1/", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

TEST(NavigationPolicy, OnlyTheAppInTheTopFrameAndTheAllowedPlayersInFrames) {
    const NavigationPolicy embedded("vantor://app/index.html", kCsp);
    const NavigationPolicy dev("http://localhost:5173", kCsp);
    struct Case {
        const NavigationPolicy& policy;
        const char* url;
        bool top, sub, unknown;
    };
    const Case cases[] = {
        {embedded, "vantor://app/index.html", true, true, true},
        {embedded, "vantor://app/", true, true, true},
        {embedded, "vantor://app/index.html#/gads", true, true, true},
        // The development server is not the app of a release build, and the
        // embedded origin is not the app of a development build.
        {embedded, "http://localhost:5173/", false, false, false},
        {dev, "http://localhost:5173/index.html", true, true, true},
        {dev, "http://localhost:5174/", false, false, false},
        {dev, "http://127.0.0.1:5173/", false, false, false},
        {dev, "vantor://app/index.html", false, false, false},
        // Foreign pages, local files and documents without an origin.
        {embedded, "http://127.0.0.1:8710/", false, false, false},
        {embedded, "https://example.com/", false, false, false},
        {embedded, "file:///etc/hostname", false, false, false},
        {embedded, "data:text/html,<p>x</p>", false, false, false},
        // A file the app made (an export) is the app's own.
        {embedded, "blob:vantor://app/0f3c", true, true, true},
        {embedded, "blob:https://example.com/0f3c", false, false, false},
        {embedded, "vantor://app@evil.example/", false, false, false},
        {embedded, "vantor://other/index.html", false, false, false},
        // The players of frame-src: in a frame only. Unknown lets them pass
        // until the engine knows the frame.
        {embedded, "https://www.youtube.com/embed/abc", false, true, true},
        {embedded, "https://www.youtube-nocookie.com/embed/abc", false, true, true},
        {embedded, "http://www.youtube.com/embed/abc", false, false, false},
        {embedded, "https://youtube.com/embed/abc", false, false, false},
        // The empty document: a frame may hold it, the top must not.
        {embedded, "about:blank", false, true, false},
        {embedded, "about:srcdoc", false, true, false},
        {embedded, "about:blankx", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.policy.allows(c.url, FrameScope::top), c.top) << c.url << " (top)";
        EXPECT_EQ(c.policy.allows(c.url, FrameScope::sub), c.sub) << c.url << " (frame)";
        EXPECT_EQ(c.policy.allows(c.url, FrameScope::unknown), c.unknown) << c.url << " (unknown)";
        EXPECT_EQ(c.policy.is_app_document(c.url), c.top) << c.url << " (document)";
    }
    EXPECT_FALSE(NavigationPolicy::allows_new_windows());
}

TEST(NavigationPolicy, FrameOriginsComeFromFrameSrcOnly) {
    struct Case {
        const char* csp;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {kCsp, {"https://www.youtube.com", "https://www.youtube-nocookie.com"}},
        {"frame-src 'self' https://a.example/embed/ https://*.example https://a.example:443", {"https://a.example"}},
        {"FRAME-SRC\thttps://a.example ;img-src https://b.example", {"https://a.example"}},
        {"default-src https://a.example; child-src https://b.example", {}},
        {"frame-src", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(NavigationPolicy("vantor://app/", c.csp).frame_origins(), c.frames) << c.csp;
}

TEST(NavigationPolicy, AnEmptyPolicyAllowsNothing) {
    const NavigationPolicy none;
    for (auto scope : {FrameScope::top, FrameScope::sub, FrameScope::unknown}) {
        EXPECT_FALSE(none.allows("vantor://app/index.html", scope));
        EXPECT_FALSE(none.allows("about:blank", scope));
    }
    EXPECT_FALSE(none.is_app_document("vantor://app/index.html"));
    // An app URL that has no origin gives a policy that allows nothing, too.
    EXPECT_FALSE(NavigationPolicy("about:blank", kCsp).allows("about:blank", FrameScope::top));
}

}  // namespace
