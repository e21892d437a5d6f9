#pragma once
// The seam between App (toolkit-free) and the platform's web-view backend,
// chosen per target by the build (gtk/ here, win/ on Windows).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/main_thread_boundary.h"
#include "core/result.h"
#include "webview/app.h"
#include "webview/asset_server.h"
#include "webview/bridge_protocol.h"
#include "webview/bridge_script.h"
#include "webview/config.h"
#include "webview/navigation_policy.h"
#include "webview/window.h"

namespace vantor::webview {

// Answers one bridge message; main thread only, once.
class ReplyChannel {
public:
    virtual ~ReplyChannel() = default;
    virtual void send(std::string_view reply) = 0;
};

// How a download of the page ended.
struct DownloadOutcome {
    enum class State { saved, canceled, failed } state;
    std::string path;   // where it went (saved), or was going (failed)
    std::string error;  // failed: the engine's or the system's text
};

class BackendHost {
public:
    virtual ~BackendHost() = default;
    virtual void on_script_message(Window& window, std::string text, std::unique_ptr<ReplyChannel> reply) = 0;
    virtual AssetResponse serve_asset(std::string_view path) = 0;
    virtual void on_load_finished(Window& window) = 0;
    virtual void on_window_closed(Window& window) = 0;
    // The backend refused a navigation or a new window of `window` to `url`
    // (see navigation_policy.h); the page stays as it was.
    virtual void on_navigation_refused(Window& window, std::string_view url) = 0;
    // The backend took a file or URL dropped onto `window`; nothing else
    // happens with it.
    virtual void on_drop_taken(Window& window) = 0;
    // The engine lost the page of `window` (its process ended) and the
    // backend is bringing it back; `what` is one line for the client log.
    virtual void on_page_failed(Window& window, std::string_view what) = 0;
    // A download of `window`'s page has ended (backends that handle them).
    virtual void on_download_done(Window& window, const DownloadOutcome& outcome) {
        (void)window;
        (void)outcome;
    }
};

struct WindowSetup {
    WindowConfig config;
    std::string url;
    std::string bridge_script;  // empty: no bridge for this window
    // The secret the bridge puts in every message it posts.
    std::string bridge_token;
    // Every navigation of the window is asked of it; the bridge, replies and
    // events go only to its app documents.
    NavigationPolicy navigation;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Starts the toolkit and the web engine; the shell's error otherwise.
    virtual Status start(const AppConfig& config) = 0;
    virtual Result<std::unique_ptr<Window>> open_window(const WindowSetup& setup) = 0;
    virtual void post(std::function<void()> task) = 0;  // any thread
    virtual void run_loop() = 0;
    // Why the loop ended when the engine failed under it; empty otherwise.
    virtual Status loop_result() { return {}; }
    virtual void quit() = 0;
    // The fixed origin the embedded files are served under.
    virtual std::string app_origin() const = 0;
    // This engine's part of the bridge script (see bridge_script.h).
    virtual std::string_view bridge_transport() const = 0;
    // Whether on_download_done reports the page's downloads; else the engine
    // tells the user itself.
    virtual bool reports_downloads() const { return false; }
};

std::unique_ptr<Backend> make_backend(BackendHost& host);

}  // namespace vantor::webview
