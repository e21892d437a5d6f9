#pragma once
// The device key store: the platform key "vantor-device-p256" when the
// platform key store works, else a software Ed25519 key whose seed is kept
// machine-protected in "software.key" in the identity directory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/result.h"
#include "core/secret_bytes.h"
#include "identity/identity_info.h"
#include "platform/key_store.h"

namespace vantor::identity {

using ProviderPtr = std::unique_ptr<platform::KeyStorageProvider>;
using KeyPtr = std::unique_ptr<platform::StoredKey>;

// How the store reaches the platform's key storage provider; tests pass their own.
using ProviderOpener = std::function<platform::KeyStatus(ProviderPtr&)>;
platform::KeyStatus open_system_provider(ProviderPtr& out);

Result<ProviderPtr> open_platform_provider(const ProviderOpener& open = open_system_provider);
// Opens the persisted key when it exists; creates it (with its UI policy) and
// finalizes it only when it does not. Losing a creation race to another
// process (NTE_EXISTS) opens the winner's key.
Result<KeyPtr> create_tpm_key(platform::KeyStorageProvider& provider);

// The identity directory, created on the way (a failure shows up later, when
// the key file is read or written).
std::filesystem::path identity_dir();
std::filesystem::path software_key_path();

// Protects (machine scope) or unprotects; either way the result wipes itself.
Result<SecretBytes> dpapi_transform(std::span<const std::uint8_t> data, bool protect);
Result<SecretBytes> load_software_seed();

// Serialized process-wide, so that concurrent callers never write two
// different seeds.
Result<IdentityInfo> load_or_create_identity(const ProviderOpener& open = open_system_provider);

}  // namespace vantor::identity
