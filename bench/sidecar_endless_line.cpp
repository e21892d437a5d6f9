// A worker writing 200 MB of text with no line feed at all: how much the
// shell's peak resident memory grows while the output reader turns it into
// events, and how large the events get. The sink only counts, so the growth
// is the reader's own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "sidecar/launcher.h"

namespace {

using namespace vantor;

constexpr long long kBytes = 200'000'000;
const std::string kAppRoot = (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" /
                              "approot").string();

// The key is matched as a prefix and must include its colon: for "VmHWM:" stol skips the blanks
// after it and stops before " kB". The result is -1 if the file can't be read or no line starts
// with the key.
long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return -1;
}

class CountingSink : public EventSink {
public:
    // Payloads of other streams are accepted but left out of the three totals. get_ref reads the
    // text in place, so a very long line isn't copied a second time just to be measured.
    bool emit(std::string_view, std::string payload) override {
        auto j = nlohmann::json::parse(payload);
        if (j["stream"] != "out") return true;
        auto n = static_cast<long long>(j["line"].get_ref<const std::string&>().size());
        bytes += n;
        events += 1;
        largest = std::max<long long>(largest, n);
        return true;
    }
    std::atomic<long long> bytes{0}, events{0}, largest{0};
};

void BM_EndlessLineShellMemory(benchmark::State& state) {
    for (auto _ : state) {
        sidecar::SidecarRegistry registry;
        // The wait loop below uses this pointer's use count as its end signal: the run is over
        // once this is the only reference left.
        auto sink = std::make_shared<CountingSink>();
        // VmHWM is a high-water mark that does not fall by itself, so it has to be read before the
        // worker starts.
        long hwm_before = status_kib("VmHWM:");
        auto start = std::chrono::steady_clock::now();
        auto pid = sidecar::start_sidecar(registry, sink, "worker", "fixture:endless:" + std::to_string(kBytes),
                                          {kAppRoot, std::nullopt});
        if (!pid) {
            state.SkipWithError(pid.error().c_str());
            return;
        }
        while (sink.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(secs);
        // The status values are in KiB: a rise of 51200 is reported as 50.
        state.counters["shell_peak_rss_growth_MiB"] = (status_kib("VmHWM:") - hwm_before) / 1024.0;
        state.counters["bytes_delivered"] = static_cast<double>(sink->bytes);
        state.counters["events"] = static_cast<double>(sink->events);
        state.counters["largest_event_line_bytes"] = static_cast<double>(sink->largest);
        // The rate uses the requested size, so 2 s gives 100 MB/s; bytes_delivered shows what
        // really arrived.
        state.counters["MB_per_s"] = kBytes / secs / 1e6;
    }
}
// One iteration, since a second would start from the peak the first left behind. With manual time,
// the figure reported is the one given to SetIterationTime.
BENCHMARK(BM_EndlessLineShellMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
