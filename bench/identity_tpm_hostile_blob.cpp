// What a hostile thing in place of the TPM key blob costs the identity: one
// identity_ensure-style load in a child process per case, against a private
// swtpm. Figures: time until the call answered, and the child's peak memory.
// The floor is the same load with the device's own blob in place.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "identity/key_store.h"
#include "support/linux/swtpm_simulator.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
    vantor::testing_support::SwtpmSimulator sim;
    vantor::testing_support::TempDir dir{"vantor-bench-hostile-blob"};
    Setup() {
        if (sim.start_error()) {
            std::fprintf(stderr, "%s\n", sim.start_error()->c_str());
            std::abort();
        }
        std::FILE* id = std::fopen((dir.path() / "machine-id").c_str(), "w");
        std::fputs("0123456789abcdef0123456789abcdef\n", id);
        std::fclose(id);
        setenv("VANTOR_MACHINE_ID_FILE", (dir.path() / "machine-id").c_str(), 1);
        setenv("VANTOR_TPM_TCTI", sim.tcti().c_str(), 1);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

struct Outcome {
    double answer_ms = -1;  // -1: no answer before the child ended
    double peak_mib = 0;
    std::string backend;
};

// One load in a child with its own identity directory; `put` prepares the
// blob. The child is bounded (address space, a kill after 60 s) so that an
// unbounded read cannot take the machine with it.
Outcome load_in_child(const std::string& name, const std::function<void(const fs::path&)>& put) {
    const fs::path home = setup().dir.path() / name;
    const fs::path identity = home / "vantor" / "identity";
    fs::remove_all(home);
    fs::create_directories(identity);
    put(identity / "vantor-device-p256.tpmkey");

    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        setenv("LOCALAPPDATA", home.c_str(), 1);
        rlimit as{4ull << 30, 4ull << 30};
        ::setrlimit(RLIMIT_AS, &as);
        ::alarm(60);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        auto id = vantor::identity::load_or_create_identity();
        std::string line = id ? id->backend : "error";
        if (::write(fds[1], line.data(), line.size()) < 0) _exit(2);
        _exit(0);
    }
    ::close(fds[1]);
    Outcome out;
    char buf[64];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
        out.answer_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        out.backend.assign(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    out.peak_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;
    // The blob the child made, for the floor's second load.
    std::error_code ec;
    if (name == "make" && fs::is_regular_file(fs::symlink_status(identity / "vantor-device-p256.tpmkey")))
        fs::copy_file(identity / "vantor-device-p256.tpmkey", setup().dir.path() / "made.tpmkey",
                      fs::copy_options::overwrite_existing, ec);
    fs::remove_all(home);
    return out;
}

void report(benchmark::State& state, const Outcome& o) {
    if (o.answer_ms < 0) state.SkipWithError("no answer");
    state.SetIterationTime(o.answer_ms / 1000.0);
    state.counters["answer_ms"] = o.answer_ms;
    state.counters["peak_MiB"] = o.peak_mib;
    state.SetLabel(o.backend);
}

// Floor: the device's own blob, made in one child and loaded in the next.
void BM_OwnBlob(benchmark::State& state) {
    for (auto _ : state) {
        if (load_in_child("make", [](const fs::path&) {}).backend != "tpm") return state.SkipWithError("no TPM key");
        const auto made = setup().dir.path() / "made.tpmkey";
        report(state, load_in_child("own", [&](const fs::path& b) { fs::copy_file(made, b); }));
    }
}

void BM_BlobLinkedToDevZero(benchmark::State& state) {
    for (auto _ : state)
        report(state, load_in_child("zero", [](const fs::path& b) { fs::create_symlink("/dev/zero", b); }));
}

void BM_BlobIsFifo(benchmark::State& state) {
    for (auto _ : state) report(state, load_in_child("fifo", [](const fs::path& b) { ::mkfifo(b.c_str(), 0600); }));
}

void BM_BlobSparse30GB(benchmark::State& state) {
    for (auto _ : state)
        report(state, load_in_child("sparse", [](const fs::path& b) {
                   int fd = ::open(b.c_str(), O_WRONLY | O_CREAT, 0600);
                   if (fd < 0 || ::ftruncate(fd, 30LL << 30) != 0) std::abort();
                   ::close(fd);
               }));
}

}  // namespace

BENCHMARK(BM_OwnBlob)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobLinkedToDevZero)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobIsFifo)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobSparse30GB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
