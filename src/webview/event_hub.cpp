#include "webview/event_hub.h"

#include "core/utf8.h"
#include "webview/json_value_check.h"

namespace vantor::webview {

EventHub::EventHub(Post post, Deliver deliver, std::function<bool()> on_main_thread, Limits limits)
    : post_(std::move(post)), deliver_(std::move(deliver)), on_main_thread_(std::move(on_main_thread)), limits_(limits) {}

bool EventHub::emit(std::string_view event, std::string payload_json) {
    // The page parses a whole batch as one JSON text: a payload that is not
    // one whole value would take its batch with it, or end its list early
    // and pass for other events.
    if (!is_json_value(payload_json)) return false;
    Item item{utf8::valid(event) ? std::string(event) : utf8::replace_invalid(event), std::move(payload_json)};
    const std::size_t size = item.event.size() + item.payload.size();
    std::unique_lock lock(mutex_);
    // Once closed, the shell behind post_ and on_main_thread_ may be gone:
    // touch neither. close() takes this lock, so it cannot finish while an
    // emit is between this check and its post.
    if (closed_) return false;
    // The main thread drains the queue, so it must never wait for space.
    if (!on_main_thread_()) {
        auto fits = [&] {
            const std::size_t events = queue_.size() + flight_events_, bytes = queued_bytes_ + flight_bytes_;
            return closed_ || events == 0 || (events < limits_.max_events && bytes + size <= limits_.max_bytes);
        };
        if (!fits()) {
            ++waiting_;
            space_.wait(lock, fits);
            --waiting_;
        }
        if (closed_) return false;
    }
    queue_.push_back(std::move(item));
    queued_bytes_ += size;
    if (!active_) {
        active_ = true;
        std::weak_ptr<EventHub> weak = weak_from_this();
        post_([weak] {
            if (auto self = weak.lock()) self->flush();
        });
    }
    return true;
}

void EventHub::flush() {
    std::vector<std::string> batch;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || closed_) {
            active_ = false;
            return;
        }
        std::size_t bytes = 0;
        while (!queue_.empty() && batch.size() / 2 < limits_.batch_events) {
            Item& it = queue_.front();
            const std::size_t size = it.event.size() + it.payload.size();
            if (!batch.empty() && bytes + size > limits_.batch_bytes) break;
            bytes += size;
            batch.push_back(std::move(it.event));
            batch.push_back(std::move(it.payload));
            queue_.pop_front();
        }
        queued_bytes_ -= bytes;
        // Still held until the page has it.
        flight_events_ = batch.size() / 2;
        flight_bytes_ = bytes;
    }
    std::weak_ptr<EventHub> weak = weak_from_this();
    bool sent = deliver_(std::move(batch), [weak] {
        if (auto self = weak.lock()) self->batch_done();
    });
    if (!sent) batch_done();
}

void EventHub::batch_done() {
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        flight_events_ = flight_bytes_ = 0;
        more = !queue_.empty() && !closed_;
        if (!more) active_ = false;
    }
    space_.notify_all();
    // Keep one batch in flight: the next one goes once this one has run.
    if (more) flush();
}

void EventHub::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
        queued_bytes_ = flight_events_ = flight_bytes_ = 0;
    }
    space_.notify_all();
}

EventHub::Held EventHub::held() const {
    std::lock_guard lock(mutex_);
    return {queue_.size() + flight_events_, queued_bytes_ + flight_bytes_, waiting_};
}

}  // namespace vantor::webview
