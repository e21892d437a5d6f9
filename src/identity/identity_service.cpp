/*
 * Fills and reads the shared identity cache. Warm-up and ensure_identity may both find it empty
 * and load at the same time; the last to store wins, which relies on load_or_create_identity
 * giving both the same identity.
 */
#include "identity/identity_service.h"

namespace vantor::identity {

void run_identity_warmup(IdentityCache& cache, const DeviceKeyOpener& open) {
    auto made = load_or_create_identity(open);
    if (!made) return;
    if (auto slot = cache.lock()) **slot = std::move(*made);
}

Result<IdentityInfo> ensure_identity(IdentityCache& cache, const DeviceKeyOpener& open) {
    // The outer result reports a lock failure, the inner optional an empty cache.
    auto cached = cache.with([](const std::optional<IdentityInfo>& slot) { return slot; });
    if (!cached) return fail(std::move(cached.error()));
    if (*cached) return std::move(**cached);
    // The cache lock is not held while the key is loaded or made.
    auto made = load_or_create_identity(open);
    if (!made) return made;
    auto slot = cache.lock();
    if (!slot) return fail(kLockFailed);
    **slot = *made;
    return made;
}

std::optional<IdentityInfo> cached_identity(IdentityCache& cache) {
    auto slot = cache.lock();
    if (!slot) return std::nullopt;
    return **slot;
}

}  // namespace vantor::identity
