#pragma once
// State shared by all commands, from the setup hook to the end of the process.
// Two slots, each behind its own lock; no command holds both.
#include "identity/identity_info.h"
#include "sidecar/sidecar_registry.h"

namespace vantor {

struct AppState {
    identity::IdentityCache identity_cache;
    sidecar::SidecarRegistry sidecar_registry;
};

}  // namespace vantor
