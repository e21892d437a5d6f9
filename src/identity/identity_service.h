#pragma once
// The identity cache and who fills it: the warm-up body the shell runs on its
// own thread at start-up, and identity_ensure.
#include <optional>

#include "core/result.h"
#include "identity/identity_info.h"
#include "identity/key_store.h"

namespace vantor::identity {

// Runs load_or_create_identity once and stores a success in the cache;
// a failure is dropped (only the store's standard-error lines remain).
void run_identity_warmup(IdentityCache& cache, const DeviceKeyOpener& open = kSystemDeviceKey);

// The cached identity, else a freshly loaded or created one, which is cached.
Result<IdentityInfo> ensure_identity(IdentityCache& cache, const DeviceKeyOpener& open = kSystemDeviceKey);

// The cached identity; nullopt when empty or the lock is unusable.
std::optional<IdentityInfo> cached_identity(IdentityCache& cache);

}  // namespace vantor::identity
