// The software key file as the store reads it: a machine-sealed blob that
// opens to 32 bytes, or exactly 32 raw bytes, else the "unusable" text.
// The seal is opened here a second time with libsodium directly, so the
// store's reading is compared with the format itself. An input starting
// with 'S' is sealed first (the rest is the plaintext), which lets the
// fuzzer reach well-formed blobs of any content.
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "identity/key_store.h"
#include "identity/key_texts.h"
#include "identity/message_signing.h"
#include "support/oracles.h"

using namespace vantor;

namespace {

constexpr char kMachineId[] = "fuzz-machine-0123456789abcdef\n";
constexpr char kLabel[] = "vantor machine seal v1\n";
constexpr unsigned char kMagic[4] = {'V', 'M', 'S', '1'};

std::string g_key_file;
unsigned char g_seal_key[32];

void write_file(const std::string& path, const void* p, std::size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) vantor::fuzz::broken("cannot write the key file");
    if (n) std::fwrite(p, 1, n, f);
    std::fclose(f);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::vector<std::uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    return out;
}

std::vector<std::uint8_t> seal(const std::uint8_t* p, std::size_t n) {
    std::vector<std::uint8_t> blob(4 + 24 + n + 16);
    std::memcpy(blob.data(), kMagic, 4);
    randombytes_buf(blob.data() + 4, 24);
    unsigned long long clen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + 28, &clen, p, n, kMagic, 4, nullptr, blob.data() + 4,
                                               g_seal_key);
    return blob;
}

std::optional<std::vector<std::uint8_t>> open_seal(const std::vector<std::uint8_t>& blob) {
    if (blob.size() < 4 + 24 + 16 || std::memcmp(blob.data(), kMagic, 4) != 0) return std::nullopt;
    std::vector<std::uint8_t> plain(blob.size() - 28 - 16);
    unsigned long long plen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plen, nullptr, blob.data() + 28, blob.size() - 28,
                                                   kMagic, 4, blob.data() + 4, g_seal_key) != 0)
        return std::nullopt;
    plain.resize(plen);
    return plain;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (sodium_init() < 0) return 1;
    char tmpl[] = "/tmp/vantor-fuzz-key-XXXXXX";
    std::string root = mkdtemp(tmpl);
    std::string id_file = root + "/machine-id";
    write_file(id_file, kMachineId, std::strlen(kMachineId));
    setenv("LOCALAPPDATA", (root + "/appdata").c_str(), 1);
    setenv("VANTOR_MACHINE_ID_FILE", id_file.c_str(), 1);
    std::string keying = std::string(kLabel) + kMachineId;
    crypto_hash_sha256(g_seal_key, reinterpret_cast<const unsigned char*>(keying.data()), keying.size());
    g_key_file = identity::software_key_path().string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> content;
    if (size > 0 && data[0] == 'S')
        content = seal(data + 1, size - 1);
    else
        content.assign(data, data + size);
    write_file(g_key_file, content.data(), content.size());

    auto seed = identity::load_software_seed();
    auto opened = open_seal(content);
    if (opened && opened->size() == 32) {
        FUZZ_CHECK(seed && std::equal(seed->view().begin(), seed->view().end(), opened->begin()));
    } else if (content.size() == 32) {
        FUZZ_CHECK(seed && std::equal(seed->view().begin(), seed->view().end(), content.begin()));
    } else {
        FUZZ_CHECK(!seed && seed.error() == identity::kSeedUnusable);
    }

    // Signing reads the same file: it succeeds exactly when a seed loads,
    // verifies under that seed's key, and never changes the file.
    auto sig = identity::sign_with_software_key(std::span<const std::uint8_t>(data, size));
    FUZZ_CHECK(sig.has_value() == seed.has_value());
    if (sig) {
        unsigned char pk[32], sk[64];
        crypto_sign_seed_keypair(pk, sk, seed->view().data());
        sodium_memzero(sk, sizeof sk);
        FUZZ_CHECK(sig->size() == 64);
        FUZZ_CHECK(crypto_sign_verify_detached(sig->data(), data, size, pk) == 0);
    } else {
        FUZZ_CHECK(sig.error() == seed.error());
    }
    FUZZ_CHECK(read_file(g_key_file) == content);
    return 0;
}
