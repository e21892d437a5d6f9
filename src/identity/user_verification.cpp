/*
 * Asks the system for the user's consent and reports the outcome as text. verify_user trims the
 * message into a prompt, passes it on and names the answer. A refusal or a missing device is
 * therefore a successful Result holding a name; only a request that itself failed becomes an
 * error.
 */
#include "identity/user_verification.h"

#include "core/utf8.h"

namespace vantor::identity {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Start of the sequence that ends just before `end`.
std::size_t sequence_start_before(std::string_view s, std::size_t end) {
    // Needs end > 0. Steps back over continuation bytes, four bytes in all at most: for E3 80 80
    // with end = 3, i goes from 2 to 0.
    std::size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

std::string verification_prompt(std::string_view message) {
    std::size_t begin = 0, end = message.size();
    while (begin < end) {
        // A malformed sequence is never white space, so trimming stops there.
        auto d = utf8::decode(message, begin);
        if (!d || !is_white_space(d->value)) break;
        begin += d->length;
    }
    while (end > begin) {
        std::size_t start = sequence_start_before(message, end);
        auto d = utf8::decode(message, start);
        // The decoded sequence must reach exactly to end. In the bytes 20 80 the step back lands
        // on the space, but 0 + 1 is not 2, so the stray byte stays and trimming stops.
        if (!d || start + d->length != end || !is_white_space(d->value)) break;
        end = start;
    }
    if (begin == end) return std::string(kDefaultVerifyPrompt);
    return std::string(message.substr(begin, end - begin));
}

std::string consent_result_name(platform::ConsentOutcome outcome) {
    using platform::ConsentOutcome;
    // There is no default label, so a compiler that checks enum switches can point out an outcome
    // added later.
    switch (outcome) {
        case ConsentOutcome::verified: return "verified";
        case ConsentOutcome::no_device: return "no_device";
        case ConsentOutcome::not_configured: return "not_configured";
        case ConsentOutcome::policy_disabled: return "policy_disabled";
        case ConsentOutcome::busy: return "busy";
        case ConsentOutcome::retries_exhausted: return "retries_exhausted";
        case ConsentOutcome::canceled: return "canceled";
        case ConsentOutcome::unknown: break;
    }
    return "unknown";
}

Result<std::string> verify_user(std::string_view message) {
    auto r = platform::request_user_consent(verification_prompt(message));
    if (!r) return fail(r.error());
    return consent_result_name(*r);
}

Result<bool> user_verification_available() { return platform::user_consent_available(); }

}  // namespace vantor::identity
