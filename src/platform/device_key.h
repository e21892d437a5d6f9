#pragma once
// The device key held by the machine's key hardware (a TPM): an ECDSA P-256
// key persisted under a name, made once and opened from then on. Each system
// has its own backend; callers fall back to their software key on any error.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace vantor::platform {

using DeviceKeyDigest = std::array<std::uint8_t, 32>;     // SHA-256 of the message
using DeviceKeySignature = std::array<std::uint8_t, 64>;  // r then s, 32 bytes each, big-endian

// A failed signature: what callers decide by, beside the text they pass on
// as it is.
struct DeviceKeyError {
    enum class Kind {
        failed,
        // The key hardware did not answer (in time, or is still busy with a
        // call that did not): asking again would only wait once more.
        not_answering,
    };
    // Not explicit: a bare text (what fail() gives) is a plain failure.
    DeviceKeyError(std::string text, Kind kind = Kind::failed) : text(std::move(text)), kind(kind) {}
    std::string text;
    Kind kind;
};

template <class T>
using DeviceKeyResult = std::expected<T, DeviceKeyError>;

class DeviceKey {
public:
    virtual ~DeviceKey() = default;
    // The public key as DER SubjectPublicKeyInfo (91 bytes for P-256).
    virtual Result<std::vector<std::uint8_t>> public_key_der() = 0;
    // ECDSA P-256 over the digest as given (no hashing here).
    virtual DeviceKeyResult<DeviceKeySignature> sign_digest(const DeviceKeyDigest& digest) = 0;
};

using DeviceKeyPtr = std::unique_ptr<DeviceKey>;

// Opens the persisted key `name`, creating it first when there is none. A key
// that another process created meanwhile is opened, never replaced. Every
// handle the key needs is owned by the returned object.
Result<DeviceKeyPtr> open_or_create_device_key(std::string_view name);
// Opens the persisted key `name` only: where there is none (or none this
// machine can use), it fails, and nothing is created, replaced or moved.
Result<DeviceKeyPtr> open_device_key(std::string_view name);

// Lets a TPM simulator stand in for the key hardware from now on. Only builds
// made for testing call it (debug builds, the automation twin, the test
// programs); a release build never does, so a key that a simulator holds (and
// anyone can copy) never passes as bound to the device. Systems whose key
// hardware is not chosen by a setting ignore it.
void allow_simulated_device_key();

// The SubjectPublicKeyInfo of an uncompressed P-256 point (id-ecPublicKey,
// prime256v1), for backends that read the point's coordinates.
std::vector<std::uint8_t> p256_public_key_der(std::span<const std::uint8_t, 32> x,
                                              std::span<const std::uint8_t, 32> y);

}  // namespace vantor::platform
