// The configuration record's window and content-security policy in a real
// window, against a real HTTP server on loopback standing in for outside hosts.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "shell/config_record.h"
#include "webview/app.h"
#include "webview/support/test_page.h"

using namespace vantor;

namespace {

// The page gathers evidence and sends it in one report call. Listeners are attached before the
// elements that trigger them enter the document, so no early violation or load result is lost.
// Fetching its own index.html shows the policy header as it is really served. A blocked frame
// gives no promise to wait on here, so the last loop polls for a frame-src violation, at most 400
// × 50 ms = 20 s, and then reports whatever it has.
constexpr const char* kPage = R"JS(
(async () => {
  const base = 'http://127.0.0.1:' + new URLSearchParams(location.search).get('port');
  const out = { violations: [] };
  document.addEventListener('securitypolicyviolation', (e) => out.violations.push([e.effectiveDirective, e.blockedURI]));
  const loaded = (el) => new Promise((r) => { el.onload = () => r('loaded'); el.onerror = () => r('error'); });
  await new Promise((r) => document.readyState === 'loading' ? document.addEventListener('DOMContentLoaded', r) : r());
  const s = document.createElement('script');
  s.src = base + '/x.js';
  const scriptDone = loaded(s);
  document.head.appendChild(s);
  const img = new Image();
  const imgDone = loaded(img);
  img.src = base + '/p.png';
  const yt = document.createElement('iframe');
  yt.src = 'https://www.youtube-nocookie.com/embed/x';
  document.body.appendChild(yt);
  const other = document.createElement('iframe');
  other.src = base + '/frame.html';
  document.body.appendChild(other);
  out.csp = (await fetch('/index.html')).headers.get('content-security-policy');
  out.script = await scriptDone;
  out.image = await imgDone;
  out.outsideScriptRan = !!window.outsideRan;
  for (let i = 0; i < 400 && !out.violations.some((v) => v[0] === 'frame-src'); i++) await new Promise((r) => setTimeout(r, 50));
  await window.__VANTOR__.invoke('report', out);
})();
)JS";

// 1×1 PNG.
const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                              0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f,
                              0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
                              0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
                              0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Answers every path with status 200 and notes it in hits, so a request that was never sent can be
// told from one that was sent and failed. The handler holds this object's address, so the object
// must not move while the server lives.
struct Outside {
    SoupServer* server = nullptr;
    unsigned port = 0;
    std::set<std::string> hits;

    Outside() {
        server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(
            server, nullptr,
            +[](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
                static_cast<Outside*>(self)->hits.insert(path);
                std::string p = path;
                if (p == "/p.png") {
                    // SOUP_MEMORY_STATIC makes libsoup keep the pointer without copying, so each
                    // body needs static storage: kPng at namespace scope, js and html as function
                    // statics.
                    soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_STATIC,
                                                     reinterpret_cast<const char*>(kPng), sizeof kPng);
                } else if (p == "/x.js") {
                    static const char js[] = "window.outsideRan = true;";
                    // sizeof counts the terminating NUL, which must not go out with the body.
                    soup_server_message_set_response(msg, "text/javascript", SOUP_MEMORY_STATIC, js, sizeof js - 1);
                } else {
                    static const char html[] = "<html><body>frame</body></html>";
                    soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, html, sizeof html - 1);
                }
                soup_server_message_set_status(msg, 200, nullptr);
            },
            this, nullptr);
        GError* err = nullptr;
        // Port 0 lets the system pick a free port, which is read back from the server's URIs. If
        // listening fails the list is empty and port stays 0, which the test asserts against
        // before going on.
        soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &err);
        GSList* uris = soup_server_get_uris(server);
        if (uris) port = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
        // The caller owns both the list and its URIs, so both are released here.
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        if (err) g_error_free(err);
    }
    ~Outside() {
        // Closes the listening sockets before the reference is dropped, so no later request
        // reaches the handler with a dead address.
        soup_server_disconnect(server);
        g_object_unref(server);
    }
};

TEST(WindowPolicy, ConfiguredWindowAndContentSecurityPolicy) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    Outside outside;
    ASSERT_NE(outside.port, 0u);

    vantor::testing::TestAssets assets;
    assets.add_script_page(kPage);
    auto record = shell::build_config_record();
    // Only the page's source, the data directory and the entry are replaced below; the title, size
    // and position checked at the end come from the record as built.
    webview::AppConfig config = record.app;
    config.assets = assets.span();
    config.dev_url.clear();
    config.data_dir.clear();
    // The port is known only at run time, so the query carries it to the page: port 40123 gives
    // index.html?port=40123.
    config.windows[0].entry = "index.html?port=" + std::to_string(outside.port);

    // The handler and its timer fill these by reference while the app runs; they are read only
    // after the run has returned.
    Json report;
    std::pair<int, int> initial{}, shrunk{}, position{};
    std::string title;
    GdkRectangle screen{};
    auto app = webview::App::create(
        [&](webview::App& app, webview::Request& req, Answer r) {
            if (req.command != "report") return r.reject("未知命令: " + req.command);
            report = req.args;
            r.resolve("null");
            webview::Window* w = app.window("main");
            // Size, title and position are taken before request_size, which may change the first
            // and the last.
            initial = w->size();
            auto* gw = GTK_WINDOW(w->native_handle());
            title = gtk_window_get_title(gw);
            gtk_window_get_position(gw, &position.first, &position.second);
            GdkDisplay* display = gdk_display_get_default();
            GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
            // GDK answers null when no monitor is marked primary; the first one then serves.
            if (!monitor) monitor = gdk_display_get_monitor(display, 0);
            gdk_monitor_get_geometry(monitor, &screen);
            w->request_size(800, 600);
            // Wait until the window system has answered the request (the
            // size changes), with a generous deadline.
            struct Poll {
                webview::Window* w;
                std::pair<int, int> from;
                std::pair<int, int>* out;
                webview::App* app;
                int left = 400;
            };
            // The full form takes a destroy callback, which frees the Poll when the source is
            // removed, on whichever path that happens.
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, 50,
                +[](gpointer p) -> gboolean {
                    auto* poll = static_cast<Poll*>(p);
                    // The budget is spent only on ticks that find the size unchanged; the 400th of
                    // them, after about 20 s, ends the wait.
                    if (poll->w->size() == poll->from && --poll->left > 0) return G_SOURCE_CONTINUE;
                    *poll->out = poll->w->size();
                    poll->app->quit();
                    return G_SOURCE_REMOVE;
                },
                new Poll{w, initial, &shrunk, &app}, +[](gpointer p) { delete static_cast<Poll*>(p); });
            return;
        },
        nullptr);
    ASSERT_TRUE(vantor::testing::run_with_watchdog(app, std::move(config)));
    // Null means the page never reported, and the lookups below would then say nothing about the
    // policy.
    ASSERT_FALSE(report.is_null());

    EXPECT_EQ(report["csp"], shell::content_security_policy());
    // Scripts only from the page's own files: the outside script is refused
    // before any request is made.
    EXPECT_EQ(report["script"], "error");
    EXPECT_EQ(report["outsideScriptRan"], false);
    // An error event alone could also come from a failed transfer; the missing hit shows that no
    // request left the window.
    EXPECT_FALSE(outside.hits.count("/x.js"));
    // Pictures from plain http load.
    EXPECT_EQ(report["image"], "loaded");
    EXPECT_TRUE(outside.hits.count("/p.png"));
    // Frames only from the two video-player origins.
    EXPECT_FALSE(outside.hits.count("/frame.html"));
    // A set, since one directive may be reported more than once.
    std::set<std::string> violated;
    for (const auto& v : report["violations"]) {
        violated.insert(v[0].get<std::string>());
        // Each entry is [effectiveDirective, blockedURI]. The player frame only has to be allowed,
        // not loaded, so the test needs no outside network.
        EXPECT_EQ(v[1].get<std::string>().find("youtube"), std::string::npos) << v;
    }
    // Comparing the whole set also proves that neither the picture nor the page's own fetch broke
    // the policy.
    EXPECT_EQ(violated, (std::set<std::string>{"script-src-elem", "frame-src"}));

    EXPECT_EQ(title, "vantor · 广告情报");
    EXPECT_EQ(initial, (std::pair<int, int>{1440, 900}));
    // Centred; on a screen smaller than the window (a plain xvfb-run gives
    // 1280 × 1024) the window system keeps its edge on the screen instead.
    auto centred = [](int origin, int extent, int size) { return origin + std::max(0, (extent - size) / 2); };
    // On a 1920-wide screen at origin 0 the expected x is (1920 - 1440) / 2 = 240. At 1280 the
    // difference is negative and is raised to 0, while a height of 1024 still gives y = 62.
    EXPECT_EQ(position, (std::pair<int, int>{centred(screen.x, screen.width, 1440), centred(screen.y, screen.height, 900)}));
    // The window cannot be made smaller than 1100 × 700.
    EXPECT_GE(shrunk.first, 1100);
    EXPECT_GE(shrunk.second, 700);
}

}  // namespace
