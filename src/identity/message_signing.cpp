#include "identity/message_signing.h"

#include "core/base64.h"
#include "core/crypto.h"
#include "identity/key_texts.h"

namespace vantor::identity {

std::optional<std::vector<std::uint8_t>> sign_with_tpm(std::span<const std::uint8_t> message,
                                                       const DeviceKeyOpener& open) {
    auto key = open(kTpmKeyName);
    if (!key) return std::nullopt;
    auto sig = (*key)->sign_digest(crypto::sha256(message));
    if (!sig) return std::nullopt;
    return std::vector<std::uint8_t>(sig->begin(), sig->end());
}

Result<std::vector<std::uint8_t>> sign_with_software_key(std::span<const std::uint8_t> message) {
    auto seed = load_software_seed();
    if (!seed) return fail(seed.error());
    auto pair = crypto::ed25519_from_seed(seed->view());
    if (!pair) return fail(pair.error());
    auto sig = crypto::ed25519_sign(*pair, message);
    return std::vector<std::uint8_t>(sig.begin(), sig.end());
}

Result<std::string> sign_message_text(std::string_view message, const DeviceKeyOpener& open) {
    if (auto sig = sign_with_tpm(as_bytes(message), open)) return base64url_encode(*sig);
    auto sig = sign_with_software_key(as_bytes(message));
    if (!sig) return fail(sig.error());
    return base64url_encode(*sig);
}

}  // namespace vantor::identity
