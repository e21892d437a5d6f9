#include <sodium.h>

#include <stdexcept>

#include "core/crypto.h"

namespace vantor::crypto {

namespace {

void ensure_init() {
    // sodium_init is idempotent and thread-safe; a failure means the library
    // cannot pick its primitives, which nothing here can recover from.
    static const bool ok = sodium_init() >= 0;
    // The outcome is kept in a static, so after one failure each later call throws too.
    if (!ok) throw std::runtime_error("libsodium 初始化失败");
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    ensure_init();
    Sha256Digest out{};
    crypto_hash_sha256(out.data(), data.data(), data.size());
    return out;
}

Result<Ed25519KeyPair> ed25519_from_seed(std::span<const std::uint8_t> seed) {
    // The library reads this many bytes through a bare pointer and cannot see the span's length.
    if (seed.size() != crypto_sign_SEEDBYTES) return fail("Ed25519 种子长度不是 32 字节");
    ensure_init();
    Ed25519KeyPair pair;
    pair.secret = SecretBytes(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(pair.public_key.data(), pair.secret.data(), seed.data());
    return pair;
}

// The key must come from ed25519_from_seed: a default-made pair has an empty secret, and its size
// is not checked here.
Ed25519Signature ed25519_sign(const Ed25519KeyPair& key, std::span<const std::uint8_t> message) {
    ensure_init();
    Ed25519Signature sig{};
    crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), key.secret.data());
    return sig;
}

bool ed25519_verify(const Ed25519PublicKey& public_key, std::span<const std::uint8_t> message,
                    const Ed25519Signature& signature) {
    ensure_init();
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

void wipe(void* data, std::size_t size) {
    if (data && size) sodium_memzero(data, size);
}

}  // namespace vantor::crypto
