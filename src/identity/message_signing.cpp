/*
 * Signs text with the device key or the software key and returns the signature as base64url. With
 * no reported identity, the device key is tried first and a failure there falls through to the
 * software key. Once an identity is reported, its backend selects the key, and a failure becomes
 * an error instead of a signature from the other key.
 */
#include "identity/message_signing.h"

#include "core/base64.h"
#include "core/crypto.h"
#include "identity/device_key_access.h"
#include "identity/key_texts.h"
#include "identity/public_key_format.h"

namespace vantor::identity {

// Failing to open the key and failing to sign both give nullopt, so the error text is dropped and
// the caller can only fall back.
std::optional<std::vector<std::uint8_t>> sign_with_tpm(std::span<const std::uint8_t> message,
                                                       const DeviceKeyOpener& open) {
    auto key = open(kTpmKeyName);
    if (!key) return std::nullopt;
    auto sig = sign_with_device_key(**key, message);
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

Result<std::string> sign_message_text(std::string_view message, const std::optional<IdentityInfo>& reported,
                                      const DeviceKeyOpener& open) {
    if (!reported) return sign_message_text(message, open);
    if (reported->backend == kBackendTpm) {
        auto opened = open_device_key_pem(open);
        if (!opened) return fail(std::string(kTpmSignFailed) + opened.error());
        // The name alone does not prove this is the reported key, since the key under it may have
        // been replaced; comparing before signing avoids a signature the reported public key
        // cannot verify.
        if (opened->pubkey_pem != reported->pubkey_pem) return fail(std::string(kKeyNotReported));
        auto sig = sign_with_device_key(*opened->key, as_bytes(message));
        if (!sig) return fail(std::string(kTpmSignFailed) + sig.error());
        return base64url_encode(*sig);
    }
    // The software key is the key file as it is now, as always.
    auto sig = sign_with_software_key(as_bytes(message));
    if (!sig) return fail(sig.error());
    return base64url_encode(*sig);
}

}  // namespace vantor::identity
