/*
 * Checks how panics travel through locks, hooks and threads: a panic calls the installed hook,
 * unwinds as a C++ exception and, in a spawned thread, makes join report failure. The hook is
 * shared state, so the tests that replace it take the previous one first and put it back once the
 * panic is over.
 */
#include "core/guarded.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/panic.h"
#include "core/thread.h"

using namespace vantor;

TEST(Guarded, PanicInThreadPoisonsLockHeld) {
    auto previous = take_panic_hook();
    set_panic_hook([](const PanicInfo&) {});
    Guarded<int> g(1);
    auto h = spawn_thread(
        [&] {
            // The lock object is still alive when panic throws, so it is released during
            // unwinding, and that is what poisons g.
            auto l = g.lock();
            **l = 2;
            panic("boom");
        },
        {.detached = false});
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->join());
    set_panic_hook(previous);
    EXPECT_TRUE(g.poisoned());
    EXPECT_FALSE(g.lock());
    auto w = g.with([](int& v) { v = 3; });
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "锁失败");
}

TEST(Guarded, NormalUseStaysHealthy) {
    Guarded<int> g(5);
    EXPECT_EQ(*g.with([](int& v) { return v + 1; }), 6);
    EXPECT_FALSE(g.poisoned());
}

TEST(Panic, DescriptionAndHookChain) {
    std::vector<std::string> seen;
    auto previous = take_panic_hook();
    set_panic_hook([&](const PanicInfo& i) { seen.push_back(i.description()); });
    try {
        panic("bad thing");
    } catch (const Panic& p) {
        EXPECT_EQ(p.info().message, "bad thing");
        EXPECT_NE(p.info().file.find("guarded_test.cpp"), std::string::npos);
    }
    // The hook refers to the local vector seen, so it must be uninstalled before the test returns.
    set_panic_hook(previous);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].starts_with("panicked at "));
    EXPECT_TRUE(seen[0].ends_with(":\nbad thing"));
}

TEST(Thread, ExceptionBecomesPanicOfThatThread) {
    std::string message;
    auto previous = take_panic_hook();
    set_panic_hook([&](const PanicInfo& i) { message = i.message; });
    auto h = spawn_thread([] { throw std::runtime_error("oops"); }, {.stack_size = 8 << 20, .detached = false});
    ASSERT_TRUE(h);
    // After join, message can be read without a lock, because the thread that ran the hook has
    // ended.
    EXPECT_FALSE(h->join());
    set_panic_hook(previous);
    EXPECT_EQ(message, "oops");
}

// A detached thread runs to its end and frees what it held, whether it is
// still running when let go or has ended already (the sanitizer build sees a
// double free or a leak of the handle's state).
TEST(Thread, DetachedWhileRunningOrAfterItEndedFreesItsState) {
    for (bool ended_first : {false, true}) {
        SCOPED_TRACE(ended_first ? "detached after the body ended" : "detached while the body runs");
        auto state = std::make_shared<int>(0);
        std::weak_ptr<int> watch = state;
        std::atomic<bool> go{false}, done{false};
        auto h = spawn_thread(
            [state = std::move(state), &go, &done] {
                while (!go) std::this_thread::yield();
                *state = 1;
                done = true;
            },
            {.detached = false});
        ASSERT_TRUE(h);
        if (ended_first) {
            go = true;
            while (!done) std::this_thread::yield();
        }
        h->detach();
        EXPECT_FALSE(h->joinable());
        // Releases the body in the first round; in the second it has already finished.
        go = true;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!watch.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        // The closure took over the only shared_ptr, so watch expires only when the thread's copy
        // of the body is destroyed. Waiting for that also keeps go and done alive while the body
        // uses them.
        EXPECT_TRUE(watch.expired()) << "the body's state outlived its thread";
        EXPECT_TRUE(done);
    }
}
