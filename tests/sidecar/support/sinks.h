#pragma once
// Event sinks for the sidecar tests: one that records, one that can hold the
// readers back the way a slow page does.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/event_sink.h"

namespace vantor::sidecar::testing {

struct RecordedEvent {
    std::string event;
    std::string payload;
    std::string line;
    std::string stream;
};

class RecordingSink : public EventSink {
public:
    bool emit(std::string_view event, std::string payload_json) override {
        auto j = nlohmann::json::parse(payload_json);
        RecordedEvent e{std::string(event), payload_json, j.value("line", ""), j.value("stream", "")};
        before_record(e);
        std::lock_guard g(mutex_);
        events_.push_back(std::move(e));
        return true;
    }

    std::vector<RecordedEvent> events() {
        std::lock_guard g(mutex_);
        return events_;
    }

    std::vector<std::string> lines(const std::string& stream) {
        std::vector<std::string> out;
        for (auto& e : events())
            if (e.stream == stream) out.push_back(e.line);
        return out;
    }

protected:
    virtual void before_record(const RecordedEvent&) {}

private:
    std::mutex mutex_;
    std::vector<RecordedEvent> events_;
};

// Blocks every "out" event while the gate is closed, as a page that has
// fallen behind makes the shell's emit wait.
class GatedSink : public RecordingSink {
public:
    void open() {
        std::lock_guard g(gate_mutex_);
        open_ = true;
        gate_.notify_all();
    }
    int waiting() {
        std::lock_guard g(gate_mutex_);
        return waiting_;
    }

protected:
    void before_record(const RecordedEvent& e) override {
        if (e.stream != "out") return;
        std::unique_lock l(gate_mutex_);
        ++waiting_;
        gate_.wait(l, [&] { return open_; });
        --waiting_;
    }

private:
    std::mutex gate_mutex_;
    std::condition_variable gate_;
    bool open_ = false;
    int waiting_ = 0;
};

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Both readers of every worker started with `sink` have ended: each drops its
// reference when it does.
template <class Sink>
bool readers_done(const std::shared_ptr<Sink>& sink) {
    return eventually([&] { return sink.use_count() == 1; });
}

}  // namespace vantor::sidecar::testing
