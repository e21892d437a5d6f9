#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace vantor::webview {

// One top-level window with its web view. Used on the main thread only.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    // The toolkit's window (GtkWindow* here, HWND on Windows); null once closed.
    virtual void* native_handle() const = 0;
    // Current inner size in logical pixels.
    virtual std::pair<int, int> size() const = 0;
    // Asks for a new size; the window's minimum still applies.
    virtual void request_size(int width, int height) = 0;
    // The minimum size the window system is told about.
    virtual std::pair<int, int> min_size() const = 0;
    // URL of the top-level page.
    virtual std::string url() const = 0;
    // Runs `script` in the top-level page; `done` gets the value as JSON text
    // or the failure.
    virtual void evaluate(std::string script, std::function<void(Result<std::string>)> done) = 0;
    // Hands `batch` (event name, payload JSON, event name, payload JSON, ...)
    // to the bridge's delivery function in the top-level page as data, never
    // as new script source, so the page compiles nothing per batch. `done`
    // runs once the page has taken it, or delivery failed.
    virtual void deliver_events(std::vector<std::string> batch, std::function<void()> done) = 0;
    virtual void close() = 0;
};

}  // namespace vantor::webview
