// The worker pool as the signer uses it: one thread, tasks in the order they
// were handed in, a panicking task ending only itself, and a pool that goes
// while a task runs dropping what is queued without running it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/panic.h"
#include "webview/worker_pool.h"

using vantor::webview::WorkerPool;

namespace {

constexpr auto kDeadline = std::chrono::seconds(60);

struct Seen {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> ran;
    int dropped = 0;
    bool open = false;  // the gate the first task waits at

    bool wait_for(std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, kDeadline, [&] { return ran.size() >= n; });
    }
};

// Counts itself dropped when destroyed without having run.
struct Token {
    std::shared_ptr<Seen> seen;
    bool ran = false;
    ~Token() {
        if (ran) return;
        std::lock_guard lock(seen->m);
        ++seen->dropped;
        seen->cv.notify_all();
    }
};

TEST(WorkerPool, OneThreadRunsTasksInOrderAndAPanicEndsOnlyItsTask) {
    auto seen = std::make_shared<Seen>();
    WorkerPool pool(1);
    // Every 7th task panics, every 11th throws something else; the rest record themselves.
    constexpr int kTasks = 300;
    std::vector<int> want;
    auto previous = vantor::take_panic_hook();
    vantor::set_panic_hook([](const vantor::PanicInfo&) {});  // no report on the test's output
    for (int i = 0; i < kTasks; ++i) {
        const bool panics = i % 7 == 3, throws = i % 11 == 5;
        if (!panics && !throws) want.push_back(i);
        ASSERT_TRUE(pool.spawn([seen, i, panics, throws] {
            if (panics) vantor::panic("task " + std::to_string(i));
            if (throws) throw std::runtime_error("task " + std::to_string(i));
            std::lock_guard lock(seen->m);
            seen->ran.push_back(i);
            seen->cv.notify_all();
        }));
    }
    const bool all = seen->wait_for(want.size());
    vantor::set_panic_hook(previous);
    ASSERT_TRUE(all);
    std::lock_guard lock(seen->m);
    EXPECT_EQ(seen->ran, want);
}

TEST(WorkerPool, GoingWhileATaskRunsDropsTheQueuedOnes) {
    auto seen = std::make_shared<Seen>();
    {
        WorkerPool pool(1);
        ASSERT_TRUE(pool.spawn([seen, t = std::make_shared<Token>(seen)] {
            t->ran = true;
            std::unique_lock lock(seen->m);
            seen->ran.push_back(0);
            seen->cv.notify_all();
            seen->cv.wait_for(lock, kDeadline, [&] { return seen->open; });
        }));
        for (int i = 1; i <= 5; ++i) {
            ASSERT_TRUE(pool.spawn([seen, i, t = std::make_shared<Token>(seen)] {
                t->ran = true;
                std::lock_guard lock(seen->m);
                seen->ran.push_back(i);
            }));
        }
        ASSERT_TRUE(seen->wait_for(1));  // the first one holds the thread
    }
    // The pool is gone: what was queued is dropped at once, the running task goes on.
    std::unique_lock lock(seen->m);
    EXPECT_EQ(seen->dropped, 5);
    seen->open = true;
    seen->cv.notify_all();
    EXPECT_EQ(seen->ran, std::vector<int>{0});
}

}  // namespace
