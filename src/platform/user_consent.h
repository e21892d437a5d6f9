#pragma once
// Asking the system to confirm that the person at the machine is the user.
// Windows: Windows Hello (UserConsentVerifier). Linux: polkit's
// CheckAuthorization for the action "com.vantor.desktop.verify-user" on the
// system bus (DBUS_SYSTEM_BUS_ADDRESS overrides the bus, as everywhere in D-Bus).
#include <string>

#include "core/result.h"

namespace vantor::platform {

// What the user or the system decided. None of these is a failure.
enum class ConsentOutcome {
    verified,
    no_device,          // nothing on this machine can verify the user
    not_configured,     // it is there but not set up for this user
    policy_disabled,
    busy,
    retries_exhausted,
    canceled,           // the user dismissed the dialog
    unknown,            // an answer this program does not know
};

// Blocks until the user has answered; there is no time-out. The error is a
// failure to ask or to wait for the answer, as the caller shows it: what was
// being done, then the system's message and code.
Result<ConsentOutcome> request_user_consent(const std::string& prompt);
// Whether a request could verify the user now; errors as above.
Result<bool> user_consent_available();
// What verifies the user here, as the client UI names it in its texts:
// "windows-hello" or "polkit".
const char* user_consent_verifier();

}  // namespace vantor::platform
