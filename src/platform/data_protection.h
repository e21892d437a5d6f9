#pragma once
// Machine-scope data protection: any local user of this machine can unprotect
// a blob; on another machine, or once altered, it does not unprotect.
// Windows: CryptProtectData with CRYPTPROTECT_LOCAL_MACHINE. Linux: a seal
// whose key comes from the machine id.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/secret_bytes.h"

namespace vantor::platform {

// nullopt when the system refuses (as DPAPI does, without a reason we show).
std::optional<std::vector<std::uint8_t>> protect_for_machine(std::span<const std::uint8_t> data);
std::optional<SecretBytes> unprotect_for_machine(std::span<const std::uint8_t> blob);

}  // namespace vantor::platform
