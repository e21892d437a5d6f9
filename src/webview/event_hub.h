#pragma once
// The shell's event facility: events from any thread are queued and handed
// to the page in batches, one script evaluation per batch, with at most one
// batch in flight. The queue is bounded; a producer waits while it is full,
// so a fast producer is slowed to the page's pace and nothing is dropped.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/event_sink.h"

namespace vantor::webview {

class EventHub : public EventSink, public std::enable_shared_from_this<EventHub> {
public:
    struct Limits {
        std::size_t max_events = 8192;
        std::size_t max_bytes = 8u << 20;
        std::size_t batch_events = 4096;
    };
    // Queues a task for the main thread (any thread may call it). Called with
    // the hub's lock held, so it must only queue, never run the task itself.
    using Post = std::function<void(std::function<void()>)>;
    // Main thread: evaluates `script` in the page and calls `done` once it has
    // run (or failed). False when there is no page to deliver to.
    using Deliver = std::function<bool(std::string script, std::function<void()> done)>;

    EventHub(Post post, Deliver deliver, std::function<bool()> on_main_thread, Limits limits);
    EventHub(Post post, Deliver deliver, std::function<bool()> on_main_thread)
        : EventHub(std::move(post), std::move(deliver), std::move(on_main_thread), Limits{}) {}

    bool emit(std::string_view event, std::string payload_json) override;

    // Later emits answer false; blocked producers wake and answer false.
    // After it returns, the hub calls neither Post nor the main-thread test
    // again, so their owner may go.
    void close();

private:
    struct Item {
        std::string event;
        std::string payload;
    };
    void flush();  // main thread
    void batch_done();  // main thread

    Post post_;
    Deliver deliver_;
    std::function<bool()> on_main_thread_;
    Limits limits_;

    std::mutex mutex_;
    std::condition_variable space_;
    std::deque<Item> queue_;
    std::size_t bytes_ = 0;
    bool active_ = false;  // a flush is posted or a batch is in flight
    bool closed_ = false;
};

}  // namespace vantor::webview
