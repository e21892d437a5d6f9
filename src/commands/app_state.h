#pragma once
// State shared by all commands, from the setup hook to the end of the process.
// Two slots, each behind its own lock; no command holds both.
#include "identity/identity_info.h"
#include "identity/key_store.h"
#include "sidecar/sidecar_registry.h"

namespace vantor {

struct AppState {
    identity::IdentityCache identity_cache;
    sidecar::SidecarRegistry sidecar_registry;
    // How the identity commands and the warm-up reach the device key; fixed
    // when the state is made (tests and benchmarks give a stand-in key).
    identity::DeviceKeyOpener device_key = identity::kSystemDeviceKey;
    // How sign_message reaches it: the same key, only ever opened; making or
    // replacing it is for identity_ensure and the warm-up alone.
    identity::DeviceKeyOpener signing_key = identity::kExistingDeviceKey;
};

}  // namespace vantor
