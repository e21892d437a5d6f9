#pragma once
// Ed25519 verification for the tests (RFC 8032 5.1.7, with libsodium's
// refusals of small-order keys and non-canonical encodings). The products
// only sign; the tests check what they signed.
#include <span>

#include "core/crypto.h"

namespace vantor::testing_support {

bool ed25519_verify(const crypto::Ed25519PublicKey& public_key, std::span<const std::uint8_t> message,
                    const crypto::Ed25519Signature& signature);

}  // namespace vantor::testing_support
