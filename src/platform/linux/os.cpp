/*
 * Answers with Linux as a fixed value, without probing at run time.
 */
#include "platform/os.h"

namespace vantor::platform {

Os current_os() { return Os::linux; }

}  // namespace vantor::platform
