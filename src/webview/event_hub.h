#pragma once
// The shell's event facility: events from any thread are queued and handed
// to the page in batches, as data of one call of the bridge's delivery
// function (no script source per batch), with at most one batch in flight.
// What the hub holds, queued and in flight together, is bounded in events
// and in bytes; a producer waits while it is full, so a fast producer is
// slowed to the page's pace and nothing is dropped.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/event_sink.h"

namespace vantor::webview {

class EventHub : public EventSink, public std::enable_shared_from_this<EventHub> {
public:
    struct Limits {
        std::size_t max_events = 8192;
        // Event names and payloads, queued and in flight. One event larger
        // than this still goes, alone, once the hub is empty.
        std::size_t max_bytes = 8u << 20;
        std::size_t batch_events = 4096;
        // A batch stops before this many bytes (it holds at least one event),
        // so that producers can refill the queue while the page works.
        std::size_t batch_bytes = 2u << 20;
    };
    // Queues a task for the main thread (any thread may call it). Called with
    // the hub's lock held, so it must only queue, never run the task itself.
    using Post = std::function<void(std::function<void()>)>;
    // Main thread: hands `batch` (name, payload JSON, name, payload JSON, ...;
    // names valid UTF-8, payloads each one JSON value) to the page and calls `done` once the page has taken it
    // (or delivery failed). False when there is no page to deliver to.
    using Deliver = std::function<bool(std::vector<std::string> batch, std::function<void()> done)>;

    EventHub(Post post, Deliver deliver, std::function<bool()> on_main_thread, Limits limits);
    EventHub(Post post, Deliver deliver, std::function<bool()> on_main_thread)
        : EventHub(std::move(post), std::move(deliver), std::move(on_main_thread), Limits{}) {}

    // Invalid UTF-8 in the name becomes U+FFFD. A payload that is not one
    // JSON value is refused (false), as the page could not take it.
    bool emit(std::string_view event, std::string payload_json) override;

    // Later emits answer false; blocked producers wake and answer false.
    // After it returns, the hub calls neither Post nor the main-thread test
    // again, so their owner may go.
    void close();

    struct Held {
        std::size_t events = 0;  // queued and in flight
        std::size_t bytes = 0;
        std::size_t waiting_producers = 0;
    };
    Held held() const;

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

    mutable std::mutex mutex_;
    std::condition_variable space_;
    std::deque<Item> queue_;
    std::size_t queued_bytes_ = 0;
    std::size_t flight_events_ = 0, flight_bytes_ = 0;  // the batch in the page
    std::size_t waiting_ = 0;
    bool active_ = false;  // a flush is posted or a batch is in flight
    bool closed_ = false;
};

}  // namespace vantor::webview
