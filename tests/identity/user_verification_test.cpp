// The prompt and result names of user verification, the same on every system.
#include <gtest/gtest.h>

#include <string>

#include "identity/user_verification.h"

namespace vantor::identity {
namespace {

// Trimming takes Unicode white space off both ends and leaves inner runs alone, so "a  b" keeps
// its two spaces. When nothing remains the default prompt is used. U+3000 is three bytes in UTF-8,
// so whole code points have to be recognised, not single bytes.
TEST(UserVerification, PromptTrimmingAndDefault) {
    const std::string def = "验证身份以继续使用 vantor";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", def},
        {"   ", def},
        {"\t\r\n\v\f", def},
        {"\u3000\u00A0\u2028\u200A\u0085", def},
        {"  绑定设备到 vantor · 验证是本人  ", "绑定设备到 vantor · 验证是本人"},
        {"\u3000解锁\u3000", "解锁"},
        {"a  b", "a  b"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not White_Space
        {" \xFF ", "\xFF"},                    // malformed bytes are kept
    };
    for (const auto& c : cases) EXPECT_EQ(verification_prompt(c.in), c.out) << c.in;
}

TEST(UserVerification, ResultNames) {
    using platform::ConsentOutcome;
    // The pairs are written out by hand, so an outcome added to the enum is not covered until it
    // gets a row here.
    const std::pair<ConsentOutcome, const char*> names[] = {
        {ConsentOutcome::verified, "verified"},
        {ConsentOutcome::no_device, "no_device"},
        {ConsentOutcome::not_configured, "not_configured"},
        {ConsentOutcome::policy_disabled, "policy_disabled"},
        {ConsentOutcome::busy, "busy"},
        {ConsentOutcome::retries_exhausted, "retries_exhausted"},
        {ConsentOutcome::canceled, "canceled"},
        {ConsentOutcome::unknown, "unknown"},
    };
    // Each name is compared in full, so a changed spelling fails even if the names stay distinct.
    for (const auto& [outcome, name] : names) EXPECT_EQ(consent_result_name(outcome), name);
}

}  // namespace
}  // namespace vantor::identity
