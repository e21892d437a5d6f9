#pragma once
#include <functional>

namespace vantor::webview {
class Window;
}

namespace vantor::shell {

// Observers for measuring the real start-up from outside; empty in the product.
struct RunOptions {
    std::function<void(webview::Window&)> on_page_loaded;
};

// The process entry: start-up sequence, then the event loop until the main
// window closes. Returns the exit status; a failed start ends the process.
int run(int argc, char** argv);
int run(const RunOptions& options);

}  // namespace vantor::shell
