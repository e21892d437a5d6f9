#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vantor::guard {

// Full Unicode lower-casing of UTF-8 text, independent of the locale
// ("TeamViewer.EXE" gives "teamviewer.exe", the Kelvin sign gives "k",
// "İ" gives "i̇"). Bytes that are not valid UTF-8 become U+FFFD.
// Greek capital sigma always becomes σ: the final-sigma context rule cannot
// turn a name into one on the (ASCII) watch list, so it is not applied.
std::string to_lower_full(std::string_view utf8);

namespace detail {
struct LowerPair {
    char32_t from, to;
};
struct LowerMulti {
    char32_t from;
    char32_t to[3];
};
extern const LowerPair kLowerSingle[];
extern const std::size_t kLowerSingleCount;
extern const LowerMulti kLowerMulti[];
extern const std::size_t kLowerMultiCount;
}  // namespace detail

}  // namespace vantor::guard
