// sign_message per call in one run: through the TPM (a private swtpm, the key
// kept open between calls, as the program does), and on the software path of
// a machine without a TPM (the default TPM probe fails, then the software
// key), so the two sit side by side.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "identity/identity_service.h"
#include "identity/message_signing.h"
#include "support/linux/swtpm_simulator.h"

namespace {

const std::string kMessage =
    "GET|/api/gads/ads?page=1&pageSize=24&q=%E5%B9%BF%E5%91%8A|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855|"
    "1760000000000|0f1e2d3c4b5a69788796a5b4c3d2e1f0|dev-7f3a";

struct Setup {
    vantor::testing_support::SwtpmSimulator sim;
    vantor::testing_support::TempDir dir{"vantor-bench-tpm-sign"};
    Setup() {
        if (sim.start_error()) {
            std::fprintf(stderr, "%s\n", sim.start_error()->c_str());
            std::abort();
        }
        setenv("LOCALAPPDATA", dir.path().c_str(), 1);
        std::FILE* id = std::fopen((dir.path() / "machine-id").c_str(), "w");
        std::fputs("0123456789abcdef0123456789abcdef\n", id);
        std::fclose(id);
        setenv("VANTOR_MACHINE_ID_FILE", (dir.path() / "machine-id").c_str(), 1);
        // Both keys exist: the software one made while no TPM answers, then the TPM one.
        setenv("VANTOR_TPM_TCTI", "device:/nonexistent/tpmrm0", 1);
        ensure(false);
        setenv("VANTOR_TPM_TCTI", sim.tcti().c_str(), 1);
        ensure(true);
    }
    static void ensure(bool tpm) {
        vantor::identity::IdentityCache cache;
        std::fflush(stderr);
        int saved = dup(2);
        if (!std::freopen("/dev/null", "w", stderr)) std::abort();  // the fallback line
        auto id = vantor::identity::ensure_identity(cache);
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        if (!id || (id->backend == "tpm") != tpm) std::abort();
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void sign_loop(benchmark::State& state) {
    for (auto _ : state) {
        auto sig = vantor::identity::sign_message_text(kMessage);
        if (!sig) state.SkipWithError(sig.error().c_str());
        benchmark::DoNotOptimize(sig);
    }
}

void BM_SignMessageTpmSwtpm(benchmark::State& state) {
    setenv("VANTOR_TPM_TCTI", setup().sim.tcti().c_str(), 1);
    sign_loop(state);
}

// What a machine without a TPM pays: /dev/tpmrm0 looked for, the access
// broker tried, then the software key.
void BM_SignMessageSoftwareNoTpm(benchmark::State& state) {
    setup();
    unsetenv("VANTOR_TPM_TCTI");
    if (access("/dev/tpmrm0", F_OK) == 0) return state.SkipWithError("this machine has a TPM");
    sign_loop(state);
}

}  // namespace

BENCHMARK(BM_SignMessageTpmSwtpm)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->DisplayAggregatesOnly(true);
BENCHMARK(BM_SignMessageSoftwareNoTpm)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->DisplayAggregatesOnly(true);
BENCHMARK_MAIN();
