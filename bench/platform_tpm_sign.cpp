// The TPM device key through a private swtpm, in one run: a signature on a
// key that stays open, and the whole round of one call that opens the TPM,
// derives the storage key, loads the blob and signs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>

#include "platform/linux/tpm_device_key.h"
#include "support/linux/swtpm_simulator.h"

namespace {

using namespace vantor::platform::tpm;

struct Setup {
    vantor::testing_support::SwtpmSimulator sim;
    vantor::testing_support::TempDir dir{"vantor-bench-tpm"};
    Setup() {
        if (sim.start_error()) std::abort();
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

const std::array<std::uint8_t, 32> kDigest = {1, 2, 3, 4, 5, 6, 7, 8};

void BM_TpmSignOnOpenKey(benchmark::State& state) {
    auto key = open_tpm_key(setup().dir.path() / "device.tpmkey", {setup().sim.tcti()});
    if (!key) return state.SkipWithError(key.error().c_str());
    for (auto _ : state) {
        auto sig = (*key)->sign_digest(kDigest);
        if (!sig) state.SkipWithError(sig.error().text.c_str());
        benchmark::DoNotOptimize(sig);
    }
}

void BM_TpmOpenAndSign(benchmark::State& state) {
    for (auto _ : state) {
        auto key = open_tpm_key(setup().dir.path() / "device.tpmkey", {setup().sim.tcti()});
        if (!key) return state.SkipWithError(key.error().c_str());
        auto sig = (*key)->sign_digest(kDigest);
        if (!sig) state.SkipWithError(sig.error().text.c_str());
        benchmark::DoNotOptimize(sig);
    }
}

}  // namespace

BENCHMARK(BM_TpmSignOnOpenKey)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->DisplayAggregatesOnly(true);
BENCHMARK(BM_TpmOpenAndSign)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->DisplayAggregatesOnly(true);
BENCHMARK_MAIN();
