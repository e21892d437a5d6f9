/*
 * Opens the device key by its fixed name together with its public key as PEM, and signs messages
 * with an opened key, handing failures back as error results.
 */
#include "identity/device_key_access.h"

#include "core/crypto.h"
#include "identity/key_texts.h"
#include "identity/public_key_format.h"

namespace vantor::identity {

Result<OpenedDeviceKey> open_device_key_pem(const DeviceKeyOpener& open) {
    auto key = open(kTpmKeyName);
    if (!key) return fail(key.error());
    auto der = (*key)->public_key_der();
    if (!der) return fail(der.error());
    return OpenedDeviceKey{std::move(*key), pem_from_der(*der)};
}

Result<platform::DeviceKeySignature> sign_with_device_key(platform::DeviceKey& key,
                                                          std::span<const std::uint8_t> message) {
    // The key signs a digest, so a message of whatever length, even an empty one, reaches it as 32
    // bytes.
    auto sig = key.sign_digest(crypto::sha256(message));
    if (!sig) return fail(std::move(sig.error().text));
    return *sig;
}

}  // namespace vantor::identity
