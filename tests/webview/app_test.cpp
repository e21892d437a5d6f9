// App lifecycle: setup hook, managed state, closing the window, posting work.
#include <gtest/gtest.h>

#include <thread>

#include "webview/app.h"
#include "webview/support/test_page.h"

using namespace vantor;
using vantor::testing::TestAssets;

namespace {

// Built once; the static keeps the strings alive until the process ends, since the records from
// span() point into them.
TestAssets& page() {
    static TestAssets assets = [] {
        TestAssets a;
        a.add("/index.html", "text/html", "<!doctype html><html><body>app</body></html>");
        return a;
    }();
    return assets;
}

// Closing from the load handler means the page was really up first.
TEST(App, ClosingTheMainWindowEndsTheLoop) {
    auto app = webview::App::create(nullptr, nullptr);
    app->on_page_loaded([](webview::Window& w) { w.close(); });
    EXPECT_TRUE(vantor::testing::run_with_watchdog(app, vantor::testing::test_config(page())));
    EXPECT_EQ(app->window("main"), nullptr);
}

// Calls run directly because the hook's own text must come back unchanged as its error. The flag
// shows that the window already existed when the hook ran, and on the main thread.
TEST(App, SetupRunsOnceWithWindowsAndItsErrorStopsTheStart) {
    bool had_window = false;
    auto app = webview::App::create(nullptr, [&](webview::App& a) -> Status {
        had_window = a.window("main") != nullptr && a.on_main_thread();
        return fail("拒绝启动");
    });
    auto r = app->run(vantor::testing::test_config(page()));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "拒绝启动");
    EXPECT_TRUE(had_window);
}

TEST(App, ManagedStateIsSetOnceAndPostedWorkRunsOnTheMainThread) {
    struct Counter {
        int value;
    };
    bool posted_on_main = false;
    auto app = webview::App::create(nullptr, [&](webview::App& a) -> Status {
        EXPECT_TRUE(a.manage(std::make_shared<Counter>(Counter{1})));
        EXPECT_FALSE(a.manage(std::make_shared<Counter>(Counter{2})));  // dropped
        // Posting from a second thread gives the check its meaning: work run in place would find
        // on_main_thread false. The quit inside the task also ends the loop.
        std::thread([&a, &posted_on_main] {
            a.post([&a, &posted_on_main] {
                posted_on_main = a.on_main_thread();
                a.quit();
            });
        }).detach();
        return {};
    });
    // The hook that stores the counter runs only inside run, so there is nothing to find yet.
    EXPECT_EQ(app->state<Counter>(), nullptr);
    EXPECT_TRUE(vantor::testing::run_with_watchdog(app, vantor::testing::test_config(page())));
    ASSERT_NE(app->state<Counter>(), nullptr);
    EXPECT_EQ(app->state<Counter>()->value, 1);
    EXPECT_TRUE(posted_on_main);
}

}  // namespace
