#pragma once
// The ECCPUBLICBLOB that key storage exports, checked and turned into DER.
// Free of system headers, so that the Linux fuzzer builds it too.
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace vantor::platform::win {

// The 91-byte P-256 SubjectPublicKeyInfo, or the blob text of the first check
// that fails.
Result<std::vector<std::uint8_t>> p256_der_from_blob(std::span<const std::uint8_t> blob);

}  // namespace vantor::platform::win
