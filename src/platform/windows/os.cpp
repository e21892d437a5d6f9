/*
 * Names the system this build runs on, fixed at compile time.
 */
#include "platform/os.h"

namespace vantor::platform {

Os current_os() { return Os::windows; }

}  // namespace vantor::platform
