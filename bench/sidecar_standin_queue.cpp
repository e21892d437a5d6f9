// A worker printing 1,000,000 lines of 80 bytes into a stand-in queue: how
// fast the output readers get them into a bounded queue of our own here,
// drained by one consumer that parses each payload, all in order, and how
// much the peak resident memory grows meanwhile. Neither the shell's event
// hub nor a page is involved: the page figure is bench_shell_sidecar_page.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "sidecar/launcher.h"

namespace {

using namespace vantor;

constexpr long kLines = 1'000'000;
// The test fixture's stand-in worker, found beside this source file.
const std::string kAppRoot = (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" /
                              "approot").string();
constexpr int kWidth = 80;

long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return -1;
}

class StandInQueue : public EventSink {
public:
    explicit StandInQueue(std::size_t capacity) : capacity_(capacity), consumer_([this] { consume(); }) {}
    // stop_ is set under the mutex so that the consumer can't miss it between testing its
    // condition and going to sleep. The join has to finish before the queue, mutex and condition
    // variables are destroyed.
    ~StandInQueue() override {
        {
            std::lock_guard g(m_);
            stop_ = true;
        }
        ready_.notify_all();
        consumer_.join();
    }
    // A full queue blocks the calling thread here until the consumer takes a batch, which is what
    // bounds the memory. notify_one is enough because a single thread waits on ready_.
    bool emit(std::string_view, std::string payload) override {
        std::unique_lock l(m_);
        space_.wait(l, [&] { return q_.size() < capacity_; });
        q_.push_back(std::move(payload));
        ready_.notify_one();
        return true;
    }
    long received() const { return received_; }
    bool in_order() const { return in_order_; }

private:
    // Takes the whole queue in one swap and parses it outside the lock, so emitters are held up
    // only for the swap. Up to capacity_ payloads can therefore be in the batch while as many
    // again wait in q_: 16384 with the capacity of 8192 used below.
    void consume() {
        for (;;) {
            std::deque<std::string> batch;
            {
                std::unique_lock l(m_);
                ready_.wait(l, [&] { return stop_ || !q_.empty(); });
                // Leaves only when the queue is empty as well, so payloads still queued when stop_
                // is set are parsed first.
                if (q_.empty() && stop_) return;
                batch.swap(q_);
            }
            // The swap emptied the queue, so there may be room for several blocked emitters, not
            // just one.
            space_.notify_all();
            for (auto& p : batch) {
                auto j = nlohmann::json::parse(p);
                const auto& line = j["line"].get_ref<const std::string&>();
                if (j["stream"] != "out") continue;
                // The first ten characters, read as a number, must equal the count of lines before
                // this one: 0 for the first line, 5 for the sixth. The width is tested first, so a
                // line of another length is never parsed as a number. Once false, in_order_ stays
                // false.
                if (line.size() != kWidth || std::stol(line.substr(0, 10)) != received_) in_order_ = false;
                // Only the consumer thread writes this, so a separate load and store lose no
                // update; it is atomic because the benchmark thread polls it.
                received_ = received_ + 1;
            }
        }
    }
    std::size_t capacity_;
    std::mutex m_;
    std::condition_variable space_, ready_;
    std::deque<std::string> q_;
    bool stop_ = false;
    std::atomic<long> received_{0};
    std::atomic<bool> in_order_{true};
    // Declared last so that it starts last: consume() uses the mutex, the queue and the flags at
    // once, and they must be constructed by then.
    std::thread consumer_;
};

void BM_WorkerLinesIntoStandInQueue(benchmark::State& state) {
    for (auto _ : state) {
        sidecar::SidecarRegistry registry;
        auto sink = std::make_shared<StandInQueue>(8192);
        long hwm_before = status_kib("VmHWM:");
        auto start = std::chrono::steady_clock::now();
        auto pid = sidecar::start_sidecar(registry, sink, "worker",
                                          "fixture:flood:" + std::to_string(kLines) + ":" + std::to_string(kWidth),
                                          {kAppRoot, std::nullopt});
        if (!pid) {
            state.SkipWithError(pid.error().c_str());
            return;
        }
        // Waits for both ends: the count shows that the consumer has parsed the lines, not merely
        // queued them, and the use count shows that nobody else still holds the sink.
        while (sink->received() < kLines || sink.use_count() > 1)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long hwm_after = status_kib("VmHWM:");
        state.SetIterationTime(secs);
        state.counters["lines_per_s"] = kLines / secs;
        state.counters["in_order"] = sink->in_order() ? 1 : 0;
        state.counters["lines"] = static_cast<double>(sink->received());
        state.counters["peak_rss_growth_MiB"] = (hwm_after - hwm_before) / 1024.0;
    }
}
BENCHMARK(BM_WorkerLinesIntoStandInQueue)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
