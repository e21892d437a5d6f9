/*
 * Lower-cases UTF-8 one code point at a time: to_lower_full decodes, lower_into maps and appends
 * the re-encoded result. ASCII is settled by arithmetic, then the multi-character table is tried
 * before the one-to-one table.
 */
#include "guard/lower_case.h"

#include <algorithm>

#include "core/utf8.h"

namespace vantor::guard {

namespace {

void lower_into(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
        return;
    }
    using namespace detail;
    auto multi_end = kLowerMulti + kLowerMultiCount;
    auto m = std::find_if(kLowerMulti, multi_end, [cp](const LowerMulti& e) { return e.from == cp; });
    if (m != multi_end) {
        for (char32_t t : m->to)
            if (t) utf8::append(out, t);
        return;
    }
    auto end = kLowerSingle + kLowerSingleCount;
    // The binary search needs kLowerSingle in ascending order of from. It may stop at a larger
    // entry, hence the equality test; without a match cp is appended unchanged.
    auto it = std::lower_bound(kLowerSingle, end, cp, [](const LowerPair& e, char32_t v) { return e.from < v; });
    utf8::append(out, it != end && it->from == cp ? it->to : cp);
}

}  // namespace

std::string to_lower_full(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A malformed sequence gives U+FFFD for its first byte.
        auto d = utf8::decode(text, i);
        lower_into(d ? d->value : utf8::kReplacement, out);
        i += d ? d->length : 1;
    }
    return out;
}

}  // namespace vantor::guard
