#pragma once
// Asking the system to confirm that the person at the machine is the user.
// Windows: UserConsentVerifier. Linux: polkit's CheckAuthorization for the
// action "com.vantor.desktop.verify-user" on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS overrides the bus, as everywhere in D-Bus).
#include <expected>
#include <string>

namespace vantor::platform {

// Values of UserConsentVerificationResult / UserConsentVerifierAvailability.
enum ConsentValue : int {
    kConsentVerified = 0,  // Available, for availability
    kConsentDeviceNotPresent = 1,
    kConsentNotConfiguredForUser = 2,
    kConsentDisabledByPolicy = 3,
    kConsentDeviceBusy = 4,
    kConsentRetriesExhausted = 5,
    kConsentCanceled = 6,
};

struct ConsentFailure {
    enum Stage { kRequest, kWait } stage;
    std::string text;  // the system's message and code, e.g. "... (0x80070005)"
};

// Blocks until the user has answered; there is no time-out.
std::expected<int, ConsentFailure> request_user_consent(const std::string& prompt);
std::expected<int, ConsentFailure> user_consent_availability();

}  // namespace vantor::platform
