#include "platform/data_protection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/crypto.h"
#include "platform/env.h"
#include "platform/private_file.h"
#include "platform/system_random.h"

// Blob: "VMS1", a random 24-byte nonce, then XChaCha20-Poly1305 of the data
// with its tag; the magic is bound as associated data. The key is SHA-256 over
// a fixed label and the machine id, so a blob moved to another machine (or a
// reinstalled one) no longer opens.
namespace vantor::platform {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'V', 'M', 'S', '1'};
constexpr char kLabel[] = "vantor machine seal v1\n";

std::optional<SecretBytes> machine_key() {
    // VANTOR_MACHINE_ID_FILE lets tests stand in for another machine.
    std::vector<std::string> candidates;
    if (auto p = env_var("VANTOR_MACHINE_ID_FILE"); p && !p->empty())
        candidates.push_back(*p);
    else
        candidates = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    for (const auto& c : candidates) {
        auto content = read_whole_file(c);
        if (!content || content->empty()) continue;
        SecretBytes input(std::strlen(kLabel) + content->size());
        std::memcpy(input.data(), kLabel, std::strlen(kLabel));
        std::memcpy(input.data() + std::strlen(kLabel), content->data(), content->size());
        crypto::wipe(content->data(), content->size());
        auto digest = crypto::sha256(input.view());
        SecretBytes key(digest);
        crypto::wipe(digest.data(), digest.size());
        return key;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> protect_for_machine(std::span<const std::uint8_t> data) {
    auto key = machine_key();
    if (!key) return std::nullopt;
    std::array<std::uint8_t, crypto::kAeadNonceSize> nonce{};
    if (!system_random(nonce)) return std::nullopt;
    auto sealed = crypto::aead_seal(key->view(), nonce, data, kMagic);
    std::vector<std::uint8_t> blob;
    blob.reserve(kMagic.size() + nonce.size() + sealed.size());
    blob.insert(blob.end(), kMagic.begin(), kMagic.end());
    blob.insert(blob.end(), nonce.begin(), nonce.end());
    blob.insert(blob.end(), sealed.begin(), sealed.end());
    return blob;
}

std::optional<SecretBytes> unprotect_for_machine(std::span<const std::uint8_t> blob) {
    if (blob.size() < kMagic.size() + crypto::kAeadNonceSize + crypto::kAeadTagSize) return std::nullopt;
    if (!std::equal(kMagic.begin(), kMagic.end(), blob.begin())) return std::nullopt;
    auto key = machine_key();
    if (!key) return std::nullopt;
    auto nonce = blob.subspan(kMagic.size(), crypto::kAeadNonceSize);
    auto sealed = blob.subspan(kMagic.size() + crypto::kAeadNonceSize);
    return crypto::aead_open(key->view(), nonce, sealed, kMagic);
}

}  // namespace vantor::platform
