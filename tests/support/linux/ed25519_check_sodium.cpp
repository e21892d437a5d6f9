/*
 * Checks a detached Ed25519 signature over a message with libsodium, reporting every failure,
 * including one to initialise the library, as false.
 */
#include <sodium.h>

#include "support/ed25519_check.h"

namespace vantor::testing_support {

bool ed25519_verify(const crypto::Ed25519PublicKey& public_key, std::span<const std::uint8_t> message,
                    const crypto::Ed25519Signature& signature) {
    // Repeated calls are fine: an already initialised library returns 1, and only a negative value
    // is an error.
    if (sodium_init() < 0) return false;
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

}  // namespace vantor::testing_support
