// The event queue against a stand-in main thread: bounded, ordered, batched,
// and never deadlocking its own drainer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "webview/event_hub.h"

using namespace vantor;

namespace {

// A main loop the test drives by hand.
struct FakeMain {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    std::thread::id id = std::this_thread::get_id();

    void post(std::function<void()> f) {
        {
            std::lock_guard l(m);
            tasks.push_back(std::move(f));
        }
        cv.notify_all();
    }
    // Runs tasks until `until` holds.
    void run_until(const std::function<bool()>& until) {
        while (!until()) {
            std::function<void()> f;
            {
                std::unique_lock l(m);
                cv.wait_for(l, std::chrono::milliseconds(50), [&] { return !tasks.empty(); });
                if (tasks.empty()) continue;
                f = std::move(tasks.front());
                tasks.pop_front();
            }
            f();
        }
    }
};

TEST(EventHub, ProducerWaitsWhileFullAndNothingIsLost) {
    FakeMain main;
    std::vector<std::string> scripts;
    std::vector<std::function<void()>> pending;  // batches "in the page"
    webview::EventHub::Limits limits{.max_events = 4, .max_bytes = 1 << 20, .batch_events = 3};
    auto hub = std::make_shared<webview::EventHub>(
        [&](std::function<void()> f) { main.post(std::move(f)); },
        [&](std::string s, std::function<void()> done) {
            scripts.push_back(std::move(s));
            pending.push_back(std::move(done));
            return true;
        },
        [&] { return std::this_thread::get_id() == main.id; }, limits);

    std::atomic<int> sent{0};
    std::thread producer([&] {
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(hub->emit("e", std::to_string(i)));
            ++sent;
        }
    });
    // No batch completes yet: the producer must stop at the bound
    // (at most 4 queued plus the one batch of at most 3 in flight).
    main.run_until([&] { return scripts.size() == 1; });
    int before = -1;
    while (before != sent.load()) {
        before = sent.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LE(before, 7);
    EXPECT_GE(before, 4);
    EXPECT_EQ(scripts.size(), 1u);  // one batch in flight at a time

    // Let the page finish batches until all 20 have gone out.
    std::size_t done_batches = 0;
    main.run_until([&] {
        while (done_batches < pending.size()) {
            auto f = pending[done_batches++];
            f();
        }
        return sent == 20 && scripts.size() * 3 >= 20 && done_batches == pending.size() && main.tasks.empty();
    });
    producer.join();
    std::string all;
    for (auto& s : scripts) all += s;
    std::size_t pos = 0;
    for (int i = 0; i < 20; ++i) {
        auto at = all.find("\"e\",\"" + std::to_string(i) + "\"", pos);
        ASSERT_NE(at, std::string::npos) << i;
        pos = at;
    }
}

TEST(EventHub, MainThreadNeverBlocksAndCloseReleasesProducers) {
    FakeMain main;
    webview::EventHub::Limits limits{.max_events = 1, .max_bytes = 1 << 20, .batch_events = 1};
    auto hub = std::make_shared<webview::EventHub>(
        [&](std::function<void()> f) { main.post(std::move(f)); },
        [&](std::string, std::function<void()>) { return true; },  // never completes
        [&] { return std::this_thread::get_id() == main.id; }, limits);
    // On the draining thread a full queue does not block.
    EXPECT_TRUE(hub->emit("e", "1"));
    EXPECT_TRUE(hub->emit("e", "2"));
    std::atomic<bool> returned{false}, result{true};
    std::thread producer([&] {
        result = hub->emit("e", "3");
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    hub->close();
    producer.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(hub->emit("e", "4"));
}

TEST(EventHub, PayloadBytesAreQuotedSafely) {
    FakeMain main;
    std::string script;
    auto hub = std::make_shared<webview::EventHub>(
        [&](std::function<void()> f) { main.post(std::move(f)); },
        [&](std::string s, std::function<void()>) {
            script = std::move(s);
            return true;
        },
        [&] { return std::this_thread::get_id() == main.id; });
    hub->emit("a\"b", std::string("\"});alert(1);//\n\xff\xe2\x80\xa8"));
    main.run_until([&] { return !script.empty(); });
    EXPECT_NE(script.find(R"("a\"b","\"});alert(1);//\n\ufffd\u2028")"), std::string::npos) << script;
}

// Output readers keep the hub after the shell has gone; once closed, an emit
// must not reach back into it.
TEST(EventHub, ClosedHubNeverCallsBackIntoTheShell) {
    int calls = 0;
    auto hub = std::make_shared<webview::EventHub>(
        [&](std::function<void()>) { ++calls; },
        [&](std::string, std::function<void()>) {
            ++calls;
            return true;
        },
        [&] {
            ++calls;
            return false;
        });
    hub->close();
    EXPECT_FALSE(hub->emit("vantor://runner", R"({"line":"x","stream":"out"})"));
    EXPECT_EQ(calls, 0);
}

}  // namespace
