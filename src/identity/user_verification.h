#pragma once
// hello_verify / hello_available over the system's user consent.
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/user_consent.h"

namespace vantor::identity {

inline constexpr std::string_view kDefaultVerifyPrompt = "验证身份以继续使用 vantor";

// The prompt with Unicode White_Space trimmed at both ends; the default
// prompt when nothing remains.
std::string verification_prompt(std::string_view message);
// "verified", "no_device", … "canceled", "unknown".
std::string consent_result_name(platform::ConsentOutcome outcome);

Result<std::string> verify_user(std::string_view message);
Result<bool> user_verification_available();

}  // namespace vantor::identity
