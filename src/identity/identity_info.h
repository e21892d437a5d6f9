/*
 * Describes the device's public identity and defines the lock-guarded cache for it, where an empty
 * optional means nothing has been stored yet.
 */
#pragma once
#include <optional>
#include <string>

#include "core/guarded.h"
#include "core/json.h"

namespace vantor::identity {

struct IdentityInfo {
    std::string pubkey_pem;
    std::string fp;
    std::string backend;   // "tpm" or "software"
    std::string key_name;  // "vantor-device-p256" or "software-ed25519"

    Json to_json() const {
        Json j = Json::object();
        j["pubkey_pem"] = pubkey_pem;
        j["fp"] = fp;
        j["backend"] = backend;
        j["key_name"] = key_name;
        return j;
    }
    // The same key under another backend name compares unequal.
    bool operator==(const IdentityInfo&) const = default;
};

using IdentityCache = Guarded<std::optional<IdentityInfo>>;

}  // namespace vantor::identity
