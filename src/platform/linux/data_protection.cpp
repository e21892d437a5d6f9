#include "platform/data_protection.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/crypto.h"
#include "platform/env.h"
#include "platform/os_error.h"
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
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == crypto::Sha256Digest{}.size());

Result<SecretBytes> machine_key() {
    if (sodium_init() < 0) return fail(os_error_text(ENOSYS));
    // VANTOR_MACHINE_ID_FILE lets tests stand in for another machine.
    std::vector<std::string> candidates;
    if (auto p = env_var("VANTOR_MACHINE_ID_FILE"); p && !p->empty())
        candidates.push_back(*p);
    else
        candidates = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    std::string last_error = os_error_text(ENOENT);
    for (const auto& c : candidates) {
        auto content = read_whole_file(c);
        if (!content) {
            last_error = content.error();
            continue;
        }
        if (content->empty()) continue;
        SecretBytes input(std::strlen(kLabel) + content->size());
        std::memcpy(input.data(), kLabel, std::strlen(kLabel));
        std::memcpy(input.data() + std::strlen(kLabel), content->data(), content->size());
        crypto::wipe(content->data(), content->size());
        auto digest = crypto::sha256(input.view());
        SecretBytes key(digest);
        crypto::wipe(digest.data(), digest.size());
        return key;
    }
    return fail(last_error);
}

}  // namespace

Result<std::vector<std::uint8_t>> protect_for_machine(std::span<const std::uint8_t> data) {
    auto key = machine_key();
    if (!key) return fail(key.error());
    std::array<std::uint8_t, kNonceSize> nonce{};
    if (auto random = system_random(nonce); !random) return fail(random.error());
    std::vector<std::uint8_t> blob(kMagic.size() + nonce.size() + data.size() + kTagSize);
    std::copy(kMagic.begin(), kMagic.end(), blob.begin());
    std::copy(nonce.begin(), nonce.end(), blob.begin() + kMagic.size());
    unsigned long long sealed = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + kMagic.size() + nonce.size(), &sealed, data.data(),
                                               data.size(), kMagic.data(), kMagic.size(), nullptr, nonce.data(),
                                               key->data());
    blob.resize(kMagic.size() + nonce.size() + static_cast<std::size_t>(sealed));
    return blob;
}

Result<SecretBytes> unprotect_for_machine(std::span<const std::uint8_t> blob) {
    // Not a seal of ours, or altered, or from another machine: one answer.
    const auto not_ours = [] { return fail(os_error_text(EBADMSG)); };
    if (blob.size() < kMagic.size() + kNonceSize + kTagSize) return not_ours();
    if (!std::equal(kMagic.begin(), kMagic.end(), blob.begin())) return not_ours();
    auto key = machine_key();
    if (!key) return fail(key.error());
    auto nonce = blob.subspan(kMagic.size(), kNonceSize);
    auto sealed = blob.subspan(kMagic.size() + kNonceSize);
    SecretBytes out(sealed.size() - kTagSize);
    unsigned long long len = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &len, nullptr, sealed.data(), sealed.size(),
                                                   kMagic.data(), kMagic.size(), nonce.data(), key->data()) != 0)
        return not_ours();
    return out;
}

}  // namespace vantor::platform
