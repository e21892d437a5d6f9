// sign_message on the software path, per call (open the provider, read the
// key file, unseal, derive, sign), beside two floors in the same run, straight
// through libsodium: plain crypto_sign_detached with a ready secret key, and
// key derivation from the seed plus that signature.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sodium.h>

#include "core/base64.h"
#include "identity/identity_service.h"
#include "identity/message_signing.h"

namespace {

// Every benchmark here signs this one message, so the differences between their times come from
// the work around the signature. The first call of setup() makes an identity in a fresh temporary
// directory and points the environment at it; sign_message_text takes only the message, so that
// has to be done before it is called. The two floors use a fixed seed of their own instead.
const std::string kMessage =
    "GET|/api/gads/ads?page=1&pageSize=24&q=%E5%B9%BF%E5%91%8A|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855|"
    "1760000000000|0f1e2d3c4b5a69788796a5b4c3d2e1f0|dev-7f3a";

struct Setup {
    std::filesystem::path dir;
    Setup() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vantor-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("LOCALAPPDATA", dir.c_str(), 1);
        std::ofstream(dir / "machine-id") << "0123456789abcdef0123456789abcdef\n";
        setenv("VANTOR_MACHINE_ID_FILE", (dir / "machine-id").c_str(), 1);
        vantor::identity::IdentityCache cache;
        fflush(stderr);
        int saved = dup(2);
        if (!freopen("/dev/null", "w", stderr)) abort();  // the fallback line
        auto id = vantor::identity::ensure_identity(cache);
        // Flushed while descriptor 2 still leads to /dev/null; left in the buffer, the line would
        // reach the real stderr after dup2.
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        if (!id) abort();
    }
    ~Setup() { std::filesystem::remove_all(dir); }
};

Setup& setup() {
    // Built once, on the first call, and destroyed at normal exit, which removes the directory.
    static Setup s;
    return s;
}

void BM_SignMessageSoftwarePath(benchmark::State& state) {
    setup();
    for (auto _ : state) {
        auto sig = vantor::identity::sign_message_text(kMessage);
        if (!sig) state.SkipWithError(sig.error().c_str());
        benchmark::DoNotOptimize(sig);
    }
}

void BM_RawDeriveAndSign(benchmark::State& state) {
    setup();
    if (sodium_init() < 0) abort();
    unsigned char seed[32] = {7, 1, 2, 3};
    unsigned char pk[32], sk[64], sig[64];
    for (auto _ : state) {
        // Inside the loop, unlike in BM_RawSignDetached, so each iteration pays for deriving the
        // key pair too.
        crypto_sign_seed_keypair(pk, sk, seed);
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(kMessage.data()), kMessage.size(), sk);
        benchmark::DoNotOptimize(sig);
    }
    sodium_memzero(sk, sizeof sk);
}

void BM_RawSignDetached(benchmark::State& state) {
    if (sodium_init() < 0) abort();
    unsigned char seed[32] = {7, 1, 2, 3};
    unsigned char pk[32], sk[64], sig[64];
    crypto_sign_seed_keypair(pk, sk, seed);
    for (auto _ : state) {
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(kMessage.data()), kMessage.size(), sk);
        benchmark::DoNotOptimize(sig);
    }
    sodium_memzero(sk, sizeof sk);
}

}  // namespace

BENCHMARK(BM_RawSignDetached)->Repetitions(9)->ReportAggregatesOnly(true)->DisplayAggregatesOnly(true);
BENCHMARK(BM_RawDeriveAndSign)->Repetitions(9)->ReportAggregatesOnly(true)->DisplayAggregatesOnly(true);
BENCHMARK(BM_SignMessageSoftwarePath)->Repetitions(9)->ReportAggregatesOnly(true)->DisplayAggregatesOnly(true);
BENCHMARK_MAIN();
