// The main thread's queue of posted work, with a wake that only counts: the
// order kept, one wake a burst, tasks held while the loop cannot run them,
// and no wake after stop.
#include "webview/posted_tasks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using vantor::webview::PostedTasks;

namespace {

struct Loop {
    PostedTasks tasks;
    int wakes = 0;  // written under the queue's lock
    std::uintptr_t next_id = 0;
    Loop() {
        tasks.set_wake([this] {
            ++wakes;
            return ++next_id;
        });
    }
};

TEST(PostedTasks, OneWakeABurstAndTheOrderKept) {
    Loop loop;
    std::string ran;
    for (char c : std::string("abc")) loop.tasks.post([&ran, c] { ran += c; });
    EXPECT_EQ(loop.wakes, 1);
    loop.tasks.drain();
    EXPECT_EQ(ran, "abc");
    // What a task posts waits for the next wake, after this batch.
    loop.tasks.post([&] {
        ran += 'd';
        loop.tasks.post([&] { ran += 'f'; });
    });
    loop.tasks.post([&] { ran += 'e'; });
    EXPECT_EQ(loop.wakes, 2);
    loop.tasks.drain();
    EXPECT_EQ(ran, "abcde");
    EXPECT_EQ(loop.wakes, 3);
    loop.tasks.drain();
    EXPECT_EQ(ran, "abcdef");
    loop.tasks.drain();  // an empty drain is harmless
    loop.tasks.rewake();
    EXPECT_EQ(loop.wakes, 3);
}

TEST(PostedTasks, HeldUntilTheLoopRunsAndNoWakeAfterStop) {
    PostedTasks tasks;
    std::string ran;
    tasks.post([&] { ran += 'a'; });  // before any wake: queued only
    int wakes = 0;
    tasks.set_wake([&] { return static_cast<std::uintptr_t>(++wakes); });
    EXPECT_EQ(wakes, 0);
    tasks.rewake();
    EXPECT_EQ(wakes, 1);
    // Woken while starting up: the tasks stay, and the loop asks again.
    tasks.defer_drain();
    EXPECT_EQ(ran, "");
    tasks.post([&] { ran += 'b'; });
    EXPECT_EQ(wakes, 2);
    tasks.drain();
    EXPECT_EQ(ran, "ab");

    tasks.post([&] { ran += 'c'; });
    EXPECT_EQ(tasks.stop(), 3u);  // the pending request, for the backend to withdraw
    tasks.post([&] { ran += 'd'; });
    tasks.rewake();
    EXPECT_EQ(wakes, 3);
    EXPECT_EQ(tasks.stop(), 0u);
}

TEST(PostedTasks, PostsFromManyThreadsAllRunInEachThreadsOrder) {
    Loop loop;
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) loop.tasks.post([&seen, t, i] { seen[t].push_back(i); });
        });
    for (auto& th : threads) th.join();
    loop.tasks.drain();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

}  // namespace
