#pragma once
// Real windows for tests: an in-memory asset set and a run with a watchdog,
// so a page that never reports fails the test instead of hanging it.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../support/test_assets.h"
#include "webview/app.h"
#include "webview/config.h"

namespace vantor::testing {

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
