#pragma once
// The device key on CNG key storage: the key sequence (provider, open or
// create with its UI policy, finalize, export, sign) over the NCrypt
// interface, so that tests can run it against a stand-in provider.
#include <functional>
#include <memory>
#include <string_view>

#include "core/result.h"
#include "platform/device_key.h"
#include "platform/windows/ncrypt_store.h"

namespace vantor::platform::win {

using ProviderPtr = std::unique_ptr<KeyStorageProvider>;
using KeyPtr = std::unique_ptr<StoredKey>;
using ProviderOpener = std::function<KeyStatus(ProviderPtr&)>;

// The Microsoft Platform Crypto Provider.
KeyStatus open_system_provider(ProviderPtr& out);

Result<ProviderPtr> open_platform_provider(const ProviderOpener& open);
// Opens the persisted key when it exists; creates it (with its UI policy) and
// finalizes it only when it does not. Losing a creation race to another
// process (NTE_EXISTS) opens the winner's key. Runs on every signature.
Result<KeyPtr> open_or_create_tpm_key(KeyStorageProvider& provider, std::string_view name);

Result<DeviceKeyPtr> open_or_create_ncrypt_device_key(const ProviderOpener& open, std::string_view name);
// The persisted key as it is; never creates one (what signing uses).
Result<DeviceKeyPtr> open_ncrypt_device_key(const ProviderOpener& open, std::string_view name);

}  // namespace vantor::platform::win
