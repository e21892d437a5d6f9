#pragma once
// DER SubjectPublicKeyInfo, PEM text and fingerprints of the device key.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.h"
#include "core/result.h"

namespace vantor::identity {

// RFC 8410 form, 44 bytes.
std::vector<std::uint8_t> ed25519_der(const crypto::Ed25519PublicKey& public_key);

// RFC 7468 "PUBLIC KEY", lines of 64, every line ending in "\n".
std::string pem_from_der(std::span<const std::uint8_t> der);
// First 16 bytes of SHA-256 over the PEM's decoded body, lower-case hex.
std::string fingerprint_from_pem(std::string_view pem);

}  // namespace vantor::identity
