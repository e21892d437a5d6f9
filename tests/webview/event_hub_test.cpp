// The event queue against a stand-in main thread: bounded, ordered, batched,
// and never deadlocking its own drainer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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

// Polls `what` with a generous deadline (never a fixed pause).
bool eventually(const std::function<bool()>& what) {
    for (int i = 0; i < 20000; ++i) {
        if (what()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return what();
}

using Batch = std::vector<std::string>;

TEST(EventHub, ProducerWaitsWhileFullAndNothingIsLost) {
    FakeMain main;
    std::vector<Batch> scripts;
    std::vector<std::function<void()>> pending;  // batches "in the page"
    webview::EventHub::Limits limits{.max_events = 7, .max_bytes = 1 << 20, .batch_events = 3};
    auto hub = std::make_shared<webview::EventHub>(
        [&](std::function<void()> f) { main.post(std::move(f)); },
        [&](Batch s, std::function<void()> done) {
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
    // No batch completes yet: the producer must stop at the bound, which
    // counts the batch in flight (at most 3) with the queue.
    main.run_until([&] { return scripts.size() == 1; });
    ASSERT_TRUE(eventually([&] { return hub->held().waiting_producers == 1; }));
    EXPECT_EQ(sent.load(), 7);
    EXPECT_EQ(hub->held().events, 7u);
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
    Batch all;
    for (auto& s : scripts) all.insert(all.end(), s.begin(), s.end());
    Batch want;
    for (int i = 0; i < 20; ++i) {
        want.push_back("e");
        want.push_back(std::to_string(i));
    }
    EXPECT_EQ(all, want);
    EXPECT_EQ(hub->held().events, 0u);
}

// Long lines arrive as pieces of up to 1 MiB: the hub's bound is in bytes,
// the batch in the page included, whatever the count of events.
TEST(EventHub, HoldsAtMostItsByteBoundQueuedAndInFlight) {
    struct Case {
        const char* what;
        std::size_t payload;  // bytes of each event's payload ("e" is its name)
        int events;
        webview::EventHub::Limits limits;
        std::size_t held_when_full;  // events held once the producer waits
    };
    const Case cases[] = {
        {"many small", 9, 40, {.max_events = 1000, .max_bytes = 100, .batch_events = 1000, .batch_bytes = 50}, 10},
        {"batch stops at its bytes", 9, 40, {.max_events = 1000, .max_bytes = 100, .batch_events = 1000, .batch_bytes = 30}, 10},
        {"count still bounds", 9, 40, {.max_events = 4, .max_bytes = 1000, .batch_events = 1000, .batch_bytes = 1000}, 4},
        // Larger than the whole bound: it goes alone, once the hub is empty.
        {"oversized", 299, 3, {.max_events = 1000, .max_bytes = 100, .batch_events = 1000, .batch_bytes = 50}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMain main;
        std::vector<Batch> batches;
        std::vector<std::function<void()>> pending;
        auto hub = std::make_shared<webview::EventHub>(
            [&](std::function<void()> f) { main.post(std::move(f)); },
            [&](Batch b, std::function<void()> done) {
                batches.push_back(std::move(b));
                pending.push_back(std::move(done));
                return true;
            },
            [&] { return std::this_thread::get_id() == main.id; }, c.limits);
        std::thread producer([&] {
            for (int i = 0; i < c.events; ++i) hub->emit("e", '"' + std::string(c.payload - 2, 'a' + i % 26) + '"');
        });
        // A first batch goes out and is kept "in the page" for now.
        main.run_until([&] { return batches.size() == 1; });
        ASSERT_TRUE(eventually([&] { return hub->held().waiting_producers == 1; }));
        auto held = hub->held();
        EXPECT_EQ(held.events, c.held_when_full);
        EXPECT_LE(held.bytes, std::max(c.limits.max_bytes, c.payload + 1));

        // Let the page take every batch; each stays within its byte bound.
        std::size_t done = 0;
        std::size_t seen = 0;
        main.run_until([&] {
            while (done < pending.size()) pending[done++]();
            seen = 0;
            for (auto& b : batches) seen += b.size() / 2;
            return seen == static_cast<std::size_t>(c.events) && done == pending.size() && main.tasks.empty();
        });
        producer.join();
        for (auto& b : batches) {
            std::size_t bytes = 0;
            for (auto& s : b) bytes += s.size();
            if (b.size() > 2) {
                EXPECT_LE(bytes, c.limits.batch_bytes);
            }
            EXPECT_LE(b.size() / 2, c.limits.batch_events);
        }
        EXPECT_EQ(hub->held().bytes, 0u);
    }
}

TEST(EventHub, MainThreadNeverBlocksAndCloseReleasesProducers) {
    FakeMain main;
    webview::EventHub::Limits limits{.max_events = 1, .max_bytes = 1 << 20, .batch_events = 1};
    auto hub = std::make_shared<webview::EventHub>(
        [&](std::function<void()> f) { main.post(std::move(f)); },
        [&](Batch, std::function<void()>) { return true; },  // never completes
        [&] { return std::this_thread::get_id() == main.id; }, limits);
    // On the draining thread a full queue does not block.
    EXPECT_TRUE(hub->emit("e", "1"));
    EXPECT_TRUE(hub->emit("e", "2"));
    std::atomic<bool> returned{false}, result{true};
    std::thread producer([&] {
        result = hub->emit("e", "3");
        returned = true;
    });
    ASSERT_TRUE(eventually([&] { return hub->held().waiting_producers == 1; }));
    EXPECT_FALSE(returned);
    hub->close();
    producer.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(hub->emit("e", "4"));
}

// The page parses a batch as one JSON text: names reach it as well-formed
// UTF-8, payloads unchanged when each is one JSON value, and anything else
// is refused at the emit, so it can neither break a batch nor forge events.
TEST(EventHub, PagesGetWellFormedNamesAndOnlyWholeJsonPayloads) {
    FakeMain main;
    Batch got;
    auto hub = std::make_shared<webview::EventHub>(
        [&](std::function<void()> f) { main.post(std::move(f)); },
        [&](Batch b, std::function<void()> done) {
            got.insert(got.end(), b.begin(), b.end());
            done();
            return true;
        },
        [&] { return std::this_thread::get_id() == main.id; });
    const char* refused[] = {
        "\"});alert(1);//",
        "1],[\"forged\",[2",
        "{\"line\":\"\xff\"}",
        "{\"line\":\"a\"} {\"line\":\"b\"}",
        "",
    };
    for (const char* payload : refused) EXPECT_FALSE(hub->emit("vantor://runner", payload)) << payload;
    EXPECT_EQ(hub->held().events, 0u);
    EXPECT_TRUE(hub->emit("a\"b\xff", "{\"line\":\"\\u001e \xe2\x80\xa8 \\\"\"}"));
    EXPECT_TRUE(hub->emit("vantor://runner", " 7 "));
    main.run_until([&] { return got.size() == 4; });
    EXPECT_EQ(got, (Batch{"a\"b\xef\xbf\xbd", "{\"line\":\"\\u001e \xe2\x80\xa8 \\\"\"}", "vantor://runner", " 7 "}));
}

// Output readers keep the hub after the shell has gone; once closed, an emit
// must not reach back into it.
TEST(EventHub, ClosedHubNeverCallsBackIntoTheShell) {
    int calls = 0;
    auto hub = std::make_shared<webview::EventHub>(
        [&](std::function<void()>) { ++calls; },
        [&](Batch, std::function<void()>) {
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
