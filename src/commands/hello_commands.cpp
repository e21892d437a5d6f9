/*
 * Passes the two user-verification commands straight to the identity layer, results and error
 * texts unchanged.
 */
#include "commands/bodies.h"
#include "identity/user_verification.h"

namespace vantor::commands {

Result<std::string> hello_verify(const std::string& message) { return identity::verify_user(message); }

Result<bool> hello_available() { return identity::user_verification_available(); }

}  // namespace vantor::commands
