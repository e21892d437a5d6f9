#pragma once
// The crypto seam: what the key store and message signing use on every
// system. Each target links one backend (libsodium on Linux, libgcrypt and
// BCrypt on Windows). No backend type appears here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "core/secret_bytes.h"

namespace vantor::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

inline constexpr std::size_t kEd25519SeedSize = 32;

// FIPS 180-4.
Sha256Digest sha256(std::span<const std::uint8_t> data);

// An Ed25519 key pair made from its 32-byte seed (RFC 8032). `secret` is the
// backend's expanded signing key; it is wiped when released.
struct Ed25519KeyPair {
    Ed25519PublicKey public_key{};
    SecretBytes secret;
};

// Fails only when the seed is not 32 bytes.
Result<Ed25519KeyPair> ed25519_from_seed(std::span<const std::uint8_t> seed);
// Pure Ed25519: the message itself, no pre-hash, no context.
Ed25519Signature ed25519_sign(const Ed25519KeyPair& key, std::span<const std::uint8_t> message);

// RFC 8032 5.1.7, refusing small-order keys and non-canonical encodings
// (libsodium's rules) on every backend. Used for what others signed.
bool ed25519_verify(const Ed25519PublicKey& public_key, std::span<const std::uint8_t> message,
                    const Ed25519Signature& signature);

// Overwrites memory with zeros in a way the compiler keeps.
void wipe(void* data, std::size_t size);

}  // namespace vantor::crypto
