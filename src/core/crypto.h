#pragma once
// The crypto seam. The key store, message signing and the machine sealing use
// only this header; each target links one backend (libsodium on Linux).
// No backend type appears here.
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
inline constexpr std::size_t kAeadKeySize = 32;
inline constexpr std::size_t kAeadNonceSize = 24;  // XChaCha20-Poly1305
inline constexpr std::size_t kAeadTagSize = 16;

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
bool ed25519_verify(const Ed25519PublicKey& public_key, std::span<const std::uint8_t> message,
                    const Ed25519Signature& signature);

// The crypto library's own random source (used when the system's fails).
void random_bytes(std::span<std::uint8_t> out);

// XChaCha20-Poly1305 (IETF). seal gives ciphertext followed by the 16-byte tag;
// open gives nullopt when the key, nonce, data or tag do not match.
std::vector<std::uint8_t> aead_seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                    std::span<const std::uint8_t> plaintext,
                                    std::span<const std::uint8_t> associated_data);
std::optional<SecretBytes> aead_open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                     std::span<const std::uint8_t> sealed,
                                     std::span<const std::uint8_t> associated_data);

// Overwrites memory with zeros in a way the compiler keeps.
void wipe(void* data, std::size_t size);

}  // namespace vantor::crypto
