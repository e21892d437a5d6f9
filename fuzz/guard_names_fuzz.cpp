// Guard name matching over arbitrary process names (NUL-separated in the
// input): the full lower-casing and the watch-list match.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "guard/lower_case.h"
#include "guard/watch_list.h"
#include "support/oracles.h"

using namespace vantor;

namespace {

// Strips repeatedly, so "a.exe.exe" becomes "a" and a bare ".exe" becomes empty. The comparison is
// case-sensitive, so callers pass names that are already lower-cased.
std::string_view strip_exe(std::string_view s) {
    while (s.size() >= 4 && s.substr(s.size() - 4) == ".exe") s.remove_suffix(4);
    return s;
}

// Exact comparison against the whole entry: a stem that merely contains a listed name does not
// count.
bool listed(std::string_view stem) {
    return std::find(guard::kWatchList.begin(), guard::kWatchList.end(), stem) != guard::kWatchList.end();
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names;
    // N separators give N + 1 names, empty ones included: "a\0\0b" yields "a", "" and "b", and
    // empty input yields one empty name.
    for (std::size_t start = 0;;) {
        std::size_t z = all.find('\0', start);
        names.emplace_back(all.substr(start, z == std::string_view::npos ? std::string_view::npos : z - start));
        if (z == std::string_view::npos) break;
        start = z + 1;
    }

    std::vector<std::string> lowered;
    for (const auto& n : names) {
        std::string l = guard::to_lower_full(n);
        // Always UTF-8 out, whatever came in; ASCII maps byte for byte.
        FUZZ_CHECK(fuzz::utf8_well_formed(l));
        bool ascii = std::all_of(n.begin(), n.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // Only pure ASCII names have an exact expected result here; others are held to the two
        // general checks around this one.
        if (ascii) FUZZ_CHECK(l == ascii_lower(n));
        // Lower-casing never yields a capital ASCII letter.
        FUZZ_CHECK(std::none_of(l.begin(), l.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
        lowered.push_back(std::move(l));
    }

    // Takes the raw names, so the matcher has to do its own lower-casing.
    auto found = guard::match_watch_list(names);
    // Order matters to the checks below: adjacent_find sees duplicates only when equal names are
    // neighbours, and binary_search needs sorted input.
    FUZZ_CHECK(std::is_sorted(found.begin(), found.end()));
    FUZZ_CHECK(std::adjacent_find(found.begin(), found.end()) == found.end());
    for (const auto& f : found) {
        FUZZ_CHECK(listed(strip_exe(f)));
        // A match is reported as the whole lower-cased name, with any ".exe" still on it, not as
        // the stem.
        FUZZ_CHECK(std::find(lowered.begin(), lowered.end(), f) != lowered.end());
    }
    // And nothing that matches is missed.
    for (const auto& l : lowered)
        if (listed(strip_exe(l))) FUZZ_CHECK(std::binary_search(found.begin(), found.end(), l));
    return 0;
}
