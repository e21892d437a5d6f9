#pragma once
// The device key store: the device key "vantor-device-p256" when the
// machine's key hardware works, else a software Ed25519 key whose seed is kept
// machine-protected in "software.key" in the identity directory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/secret_bytes.h"
#include "identity/identity_info.h"
#include "platform/device_key.h"

namespace vantor::identity {

// How the store reaches the device key (open or create by name); tests pass their own.
using DeviceKeyOpener = std::function<Result<platform::DeviceKeyPtr>(std::string_view name)>;
inline const DeviceKeyOpener kSystemDeviceKey = platform::open_or_create_device_key;
// The same key for signing, which only ever opens it: making (or replacing)
// the device key is for identity_ensure and the warm-up alone.
inline const DeviceKeyOpener kExistingDeviceKey = platform::open_device_key;

// The identity directory, created on the way (a failure shows up later, when
// the key file is read or written).
std::filesystem::path identity_dir();
std::filesystem::path software_key_path();

// Protects (machine scope) or unprotects; either way the result wipes itself.
Result<SecretBytes> dpapi_transform(std::span<const std::uint8_t> data, bool protect);
// Reads the key file as untrusted input: a regular file of a few hundred
// bytes at most; anything else answers at once, without blocking.
Result<SecretBytes> load_software_seed();

// Concurrent callers, in this process or another, end with the same identity:
// the key file is created exclusively and the first writer's seed is used.
Result<IdentityInfo> load_or_create_identity(const DeviceKeyOpener& open = kSystemDeviceKey);

}  // namespace vantor::identity
