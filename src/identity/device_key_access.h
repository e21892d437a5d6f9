#pragma once
// The one way from the device key to what identity reports and signs with:
// open it by its name, read its public key as PEM, sign SHA-256 digests.
#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"
#include "identity/key_store.h"
#include "platform/device_key.h"

namespace vantor::identity {

struct OpenedDeviceKey {
    platform::DeviceKeyPtr key;
    std::string pubkey_pem;
};

// The device key `open` gives under the TPM key's name, with its public key
// as PEM; the opener's or the key's error text otherwise, unchanged.
Result<OpenedDeviceKey> open_device_key_pem(const DeviceKeyOpener& open);

// ECDSA P-256 over SHA-256 of `message`, r‖s.
Result<platform::DeviceKeySignature> sign_with_device_key(platform::DeviceKey& key,
                                                          std::span<const std::uint8_t> message);

}  // namespace vantor::identity
