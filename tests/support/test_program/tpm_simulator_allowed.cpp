// Linked into every test program and TPM benchmark: these are builds made for
// testing, and their TPM runs use a private simulator.
#include "platform/device_key.h"

namespace {

[[maybe_unused]] const bool simulator_allowed = [] {
    vantor::platform::allow_simulated_device_key();
    return true;
}();

}  // namespace
