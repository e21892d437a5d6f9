// The Windows backend's verifier: the RFC 8032 vectors in the seam test keep
// it honest (libgcrypt offers no Ed25519 check for messages of every length).
#include "support/ed25519_check.h"

namespace vantor::testing_support {

bool ed25519_verify(const crypto::Ed25519PublicKey& public_key, std::span<const std::uint8_t> message,
                    const crypto::Ed25519Signature& signature) {
    return crypto::ed25519_verify(public_key, message, signature);
}

}  // namespace vantor::testing_support
