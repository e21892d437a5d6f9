#include "webview/event_hub.h"

#include "webview/js_string.h"

namespace vantor::webview {

EventHub::EventHub(Post post, Deliver deliver, std::function<bool()> on_main_thread, Limits limits)
    : post_(std::move(post)), deliver_(std::move(deliver)), on_main_thread_(std::move(on_main_thread)), limits_(limits) {}

bool EventHub::emit(std::string_view event, std::string payload_json) {
    std::size_t size = event.size() + payload_json.size();
    std::unique_lock lock(mutex_);
    // Once closed, the shell behind post_ and on_main_thread_ may be gone:
    // touch neither. close() takes this lock, so it cannot finish while an
    // emit is between this check and its post.
    if (closed_) return false;
    // The main thread drains the queue, so it must never wait for space.
    if (!on_main_thread_()) {
        space_.wait(lock, [&] {
            return closed_ || queue_.empty() ||
                   (queue_.size() < limits_.max_events && bytes_ + size <= limits_.max_bytes);
        });
        if (closed_) return false;
    }
    queue_.push_back(Item{std::string(event), std::move(payload_json)});
    bytes_ += size;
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
    std::string script = "window.__VANTOR__&&window.__VANTOR__.__deliver([";
    std::size_t taken = 0;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            active_ = false;
            return;
        }
        bool first = true;
        while (!queue_.empty() && taken < limits_.batch_events) {
            Item& it = queue_.front();
            if (!first) script += ',';
            first = false;
            append_js_string(script, it.event);
            script += ',';
            append_js_string(script, it.payload);
            bytes_ -= it.event.size() + it.payload.size();
            queue_.pop_front();
            ++taken;
        }
    }
    space_.notify_all();
    script += "]);";
    std::weak_ptr<EventHub> weak = weak_from_this();
    bool sent = deliver_(std::move(script), [weak] {
        if (auto self = weak.lock()) self->batch_done();
    });
    if (!sent) batch_done();
}

void EventHub::batch_done() {
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || closed_) {
            active_ = false;
            return;
        }
    }
    // Keep one batch in flight: the next one goes once this one has run.
    flush();
}

void EventHub::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
        bytes_ = 0;
    }
    space_.notify_all();
}

}  // namespace vantor::webview
