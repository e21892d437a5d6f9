/*
 * Checks how process names are matched against kWatchList and how UTF-8 text is lower-cased.
 * Tables of inputs and expected outputs go row by row through match_watch_list and to_lower_full,
 * and one more test feeds the whole of kWatchList back through the matcher. The tests share no
 * state, so they can run in any order.
 */
#include "guard/watch_list.h"

#include <gtest/gtest.h>

#include "guard/lower_case.h"

namespace vantor::guard {
namespace {

struct MatchCase {
    const char* what;
    std::vector<std::string> processes;
    std::vector<std::string> expected;
};

TEST(WatchList, MatchesWholeLowerCasedNamesSortedAndDeduplicated) {
    const MatchCase cases[] = {
        {"upper-case extension", {"TeamViewer.EXE"}, {"teamviewer.exe"}},
        {"mixed case", {"AnyDesk.exe"}, {"anydesk.exe"}},
        {"two copies, sorted by bytes", {"obs64.exe", "svchost.exe", "obs64.exe", "AnyDesk.exe"},
         {"anydesk.exe", "obs64.exe"}},
        {"no extension", {"msra"}, {"msra"}},
        {"repeated extension stripped for the match, kept in the answer", {"todesk.exe.exe"}, {"todesk.exe.exe"}},
        {"no substring matching", {"teamviewer_desktop.exe", "myobs64.exe", "obs64x.exe", "anydesk.exe.bak"}, {}},
        {"other extension is not stripped", {"rustdesk.com", "splashtop.EXE.Exe"}, {"splashtop.exe.exe"}},
        {"full Unicode lower-casing (Kelvin sign)", {"QUIC\u212AASSIST.EXE"}, {"quickassist.exe"}},
        {"same name in two spellings gives one entry", {"OBS32.exe", "obs32.EXE"}, {"obs32.exe"}},
        {"invalid UTF-8 never matches", {std::string("anydes\xff", 7)}, {}},
        {"nothing running", {}, {}},
    };
    // The vectors are compared whole, so a row fixes spelling, order and count at once: four
    // processes with obs64.exe twice and one unlisted name must give exactly two entries.
    for (const auto& c : cases) EXPECT_EQ(match_watch_list(c.processes), c.expected) << c.what;
}

TEST(WatchList, EveryListedNameMatchesItselfWithExtension) {
    std::vector<std::string> names;
    for (auto n : kWatchList) names.push_back(std::string(n) + ".exe");
    auto found = match_watch_list(names);
    // Answers are deduplicated, so the sizes agree only if kWatchList holds no name twice and each
    // entry survives the lower-casing and extension stripping done for the match.
    EXPECT_EQ(found.size(), kWatchList.size());
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
}

TEST(LowerCase, FollowsTheUnicodeMappings) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"ABC.EXE", "abc.exe"},
        {"\u00C0\u00C9\u00D6", "\u00E0\u00E9\u00F6"},  // Latin-1
        {"\u0130", "i\u0307"},                          // one code point becomes two
        {"\u0410\u0411", "\u0430\u0431"},               // Cyrillic
        {"\U00010400", "\U00010428"},                   // Deseret, outside the BMP
        {"\u4E2D\u6587", "\u4E2D\u6587"},               // no case
        {std::string("a\xc0\xafz", 4), "a\uFFFD\uFFFDz"},  // overlong form replaced
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vantor::guard
