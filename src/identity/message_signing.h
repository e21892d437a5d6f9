#pragma once
// Signing with the device key, decided afresh on every call: the platform key
// when it signs, else the software key. Never creates a key or a key file and
// never reads the identity cache.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "identity/identity_info.h"
#include "identity/key_store.h"

namespace vantor::identity {

// ECDSA P-256 over SHA-256 of the message, r‖s; nullopt on any failure, silently.
std::optional<std::vector<std::uint8_t>> sign_with_tpm(std::span<const std::uint8_t> message,
                                                       const DeviceKeyOpener& open = kExistingDeviceKey);
// Ed25519 over the message bytes; fails with the texts of load_software_seed.
Result<std::vector<std::uint8_t>> sign_with_software_key(std::span<const std::uint8_t> message);

// The signature as base64url without padding (86 characters).
Result<std::string> sign_message_text(std::string_view message, const DeviceKeyOpener& open = kExistingDeviceKey);

// Once this process has reported an identity, only its backend signs: a
// software identity never gets a device-key signature, and a device-key
// identity neither a software one nor one from a device key whose public key
// is no longer the reported one. Without one, as above.
Result<std::string> sign_message_text(std::string_view message, const std::optional<IdentityInfo>& reported,
                                      const DeviceKeyOpener& open = kExistingDeviceKey);

}  // namespace vantor::identity
