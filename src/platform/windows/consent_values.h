#pragma once
// The values of UserConsentVerificationResult and
// UserConsentVerifierAvailability, and the texts of a failed call.
#include <cstdint>
#include <string_view>

#include "platform/user_consent.h"

namespace vantor::platform::win {

// UserConsentVerificationResult: Verified 0, DeviceNotPresent 1,
// NotConfiguredForUser 2, DisabledByPolicy 3, DeviceBusy 4,
// RetriesExhausted 5, Canceled 6; anything else is unknown.
inline ConsentOutcome consent_outcome_of(std::int32_t value) {
    switch (value) {
        case 0: return ConsentOutcome::verified;
        case 1: return ConsentOutcome::no_device;
        case 2: return ConsentOutcome::not_configured;
        case 3: return ConsentOutcome::policy_disabled;
        case 4: return ConsentOutcome::busy;
        case 5: return ConsentOutcome::retries_exhausted;
        case 6: return ConsentOutcome::canceled;
        default: return ConsentOutcome::unknown;
    }
}

// UserConsentVerifierAvailability: Available 0; every other value is not.
inline constexpr std::int32_t kConsentAvailable = 0;

inline constexpr std::string_view kRequestFailed = "调用 Windows Hello 失败: ";
inline constexpr std::string_view kWaitFailed = "等待 Windows Hello 返回失败: ";
inline constexpr std::string_view kAvailabilityFailed = "查询失败: ";
inline constexpr std::string_view kAvailabilityWaitFailed = "等待失败: ";

}  // namespace vantor::platform::win
