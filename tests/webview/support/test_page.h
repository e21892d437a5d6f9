#pragma once
// Real windows for tests: an in-memory asset set and a run with a watchdog,
// so a page that never reports fails the test instead of hanging it.
#include <brotli/encode.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webview/app.h"
#include "webview/config.h"

namespace vantor::testing {

class TestAssets {
public:
    void add(std::string path, std::string mime, const std::string& content) {
        std::size_t cap = BrotliEncoderMaxCompressedSize(content.size()) + 64;
        auto packed = std::make_unique<std::string>(cap, '\0');
        std::size_t n = cap;
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                              reinterpret_cast<const uint8_t*>(content.data()), &n,
                              reinterpret_cast<uint8_t*>(packed->data()));
        packed->resize(n);
        entries_.push_back({std::move(path), std::move(mime), std::move(packed), content.size()});
    }
    std::span<const webview::EmbeddedAsset> span() {
        list_.clear();
        for (auto& e : entries_)
            list_.push_back({e.path.c_str(), e.mime.c_str(), reinterpret_cast<const unsigned char*>(e.packed->data()),
                             e.packed->size(), e.size});
        return list_;
    }

private:
    struct Entry {
        std::string path, mime;
        std::unique_ptr<std::string> packed;
        std::size_t size;
    };
    std::vector<Entry> entries_;
    std::vector<webview::EmbeddedAsset> list_;
};

inline webview::WindowConfig test_window(std::string label = "main") {
    webview::WindowConfig w;
    w.label = std::move(label);
    w.title = "vantor test";
    w.width = 800;
    w.height = 600;
    return w;
}

inline webview::AppConfig test_config(TestAssets& assets, std::string csp = "") {
    webview::AppConfig c;
    c.product_name = "vantor-test";
    c.windows = {test_window()};
    c.content_security_policy = std::move(csp);
    c.assets = assets.span();
    return c;
}

// Runs the app; false when the watchdog had to stop it.
inline bool run_with_watchdog(const std::shared_ptr<webview::App>& app, webview::AppConfig config,
                              std::chrono::seconds limit = std::chrono::seconds(90)) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, fired = false;
    std::thread dog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, limit, [&] { return done; })) {
            fired = true;
            app->quit();
        }
    });
    auto r = app->run(std::move(config));
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    dog.join();
    return r.has_value() && !fired;
}

}  // namespace vantor::testing
