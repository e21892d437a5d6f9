/*
 * Stands in for the web-view layer so that a target can drive the shell with no real window.
 * make_backend notes the host in the shared FakeShell, and opening the window labelled "main"
 * notes that window, its script and its address there. Posted tasks wait in a queue until
 * run_posted runs them on its caller's thread.
 */
#include "support/fake_backend.h"

#include <deque>
#include <memory>
#include <mutex>

namespace vantor::fuzz {

namespace {

std::mutex g_posted_mutex;
std::deque<std::function<void()>> g_posted;

class FakeWindow final : public webview::Window {
public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    void* native_handle() const override { return nullptr; }
    std::pair<int, int> size() const override { return {800, 600}; }
    void request_size(int, int) override {}
    std::pair<int, int> min_size() const override { return {0, 0}; }
    // Read afresh on each call, so a target can change the address after the window is open.
    std::string url() const override { return fake_shell().page_url; }
    // The script is ignored, and done runs before evaluate returns.
    void evaluate(std::string, std::function<void(Result<std::string>)> done) override { done(std::string("null")); }
    void deliver_events(std::vector<std::string>, std::function<void()> done) override { done(); }
    void close() override {}

private:
    std::string label_;
};

class FakeBackend final : public webview::Backend {
public:
    Status start(const webview::AppConfig&) override { return {}; }
    Result<std::unique_ptr<webview::Window>> open_window(const webview::WindowSetup& setup) override {
        auto w = std::make_unique<FakeWindow>(setup.config.label);
        if (setup.config.label == "main") {
            // Not owned: valid only while the caller keeps the window returned below.
            fake_shell().main = w.get();
            fake_shell().bridge_script = setup.bridge_script;
            fake_shell().page_url = setup.url;
        }
        return std::unique_ptr<webview::Window>(std::move(w));
    }
    void post(std::function<void()> task) override {
        std::lock_guard g(g_posted_mutex);
        g_posted.push_back(std::move(task));
    }
    void run_loop() override {}
    void quit() override {}
    std::string app_origin() const override { return kFakeAppOrigin; }
    std::string_view bridge_transport() const override { return kFakeTransport; }
};

}  // namespace

FakeShell& fake_shell() {
    static FakeShell s;
    return s;
}

void run_posted() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard g(g_posted_mutex);
            if (g_posted.empty()) return;
            task = std::move(g_posted.front());
            g_posted.pop_front();
        }
        // Run with the lock released, since a task may call post, which takes the same
        // non-recursive mutex. Tasks added that way are picked up by the next pass.
        task();
    }
}

}  // namespace vantor::fuzz

namespace vantor::webview {

std::unique_ptr<Backend> make_backend(BackendHost& host) {
    fuzz::fake_shell().host = &host;
    return std::make_unique<fuzz::FakeBackend>();
}

}  // namespace vantor::webview
