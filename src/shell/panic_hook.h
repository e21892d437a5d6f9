#pragma once

namespace vantor::shell {

// Installs, once, the hook that appends "PANIC: {description}" to the client
// log and then calls the hook installed before it.
void install_panic_hook();

}  // namespace vantor::shell
