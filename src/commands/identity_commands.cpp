/*
 * Turns the identity cache and message signing into command results; the three bodies share the
 * cache in AppState.
 */
#include "commands/bodies.h"
#include "identity/identity_service.h"
#include "identity/message_signing.h"

namespace vantor::commands {

Json identity_info(AppState& state) {
    auto cached = identity::cached_identity(state.identity_cache);
    // Nothing cached is an answer, not an error: the caller gets JSON null.
    if (!cached) return nullptr;
    return cached->to_json();
}

Result<Json> identity_ensure(AppState& state) {
    auto id = identity::ensure_identity(state.identity_cache);
    if (!id) return fail(id.error());
    return id->to_json();
}

Result<std::string> sign_message(AppState* state, const std::string& message) {
    // Stays empty without a state or a cached identity; signing is attempted either way.
    std::optional<identity::IdentityInfo> reported;
    if (state) reported = identity::cached_identity(state->identity_cache);
    return identity::sign_message_text(message, reported);
}

}  // namespace vantor::commands
