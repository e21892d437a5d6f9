#pragma once
// Machine-scope data protection: any local user of this machine can unprotect
// a blob; on another machine, or once altered, it does not unprotect.
// Windows: CryptProtectData with CRYPTPROTECT_LOCAL_MACHINE. Linux: a seal
// whose key comes from the machine id.
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"
#include "core/secret_bytes.h"

namespace vantor::platform {

// The error is the system's reason; callers show their own text instead, as
// a refusal of DPAPI says nothing a user can act on.
Result<std::vector<std::uint8_t>> protect_for_machine(std::span<const std::uint8_t> data);
Result<SecretBytes> unprotect_for_machine(std::span<const std::uint8_t> blob);

}  // namespace vantor::platform
