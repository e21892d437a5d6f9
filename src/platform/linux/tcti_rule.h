#pragma once
// Which TPM a TCTI setting (VANTOR_TPM_TCTI) may reach. Only the machine's own
// TPM: the kernel's device nodes and the access broker on the system bus. A
// simulator holds keys anyone can copy, so a key in it is not device-bound:
// it is allowed only where `simulators` says so (test and debug builds). A
// command ("cmd:"), a TCTI library named by file or path, another device node
// or another bus never: each would run or reach whatever the setting names.
#include <optional>
#include <string>
#include <string_view>

namespace vantor::platform::tpm {

// The refusal text naming the setting; nullopt when it may be used. An empty
// setting (the system's default TPM) is always allowed.
std::optional<std::string> tcti_refusal(std::string_view conf, bool simulators);

}  // namespace vantor::platform::tpm
