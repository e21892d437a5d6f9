// When the page's garbage is collected: once per quiet window after
// activity, never while activity goes on, and no check scheduled per event.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "webview/idle_collection.h"

namespace {

using vantor::webview::IdleCollection;
using ms = std::chrono::milliseconds;

// A step: activity ('a') or a check ('c') at a time in ms; what it answers,
// written as "schedule N" (activity asks for a check in N ms), "-" (nothing to
// do), "collect", or "again N".
struct Step {
    char kind;
    int at;
    std::string answer;
};

std::string run(IdleCollection& policy, const Step& s) {
    auto now = IdleCollection::Clock::time_point{} + ms(1'000'000 + s.at);
    if (s.kind == 'a') {
        auto delay = policy.on_activity(now);
        return delay ? "schedule " + std::to_string(delay->count()) : "-";
    }
    auto check = policy.on_check(now);
    if (check.collect) return "collect";
    return check.again ? "again " + std::to_string(check.again->count()) : "-";
}

TEST(IdleCollection, CollectsOncePerQuietWindowAfterActivity) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"one burst, quiet afterwards", {{'a', 0, "schedule 2000"}, {'c', 2000, "collect"}}},
        {"activity during the wait moves the collection",
         {{'a', 0, "schedule 2000"}, {'a', 500, "-"}, {'a', 1500, "-"}, {'c', 2000, "again 1500"}, {'c', 3500, "collect"}}},
        {"a late check still collects once", {{'a', 0, "schedule 2000"}, {'c', 9000, "collect"}, {'c', 9500, "-"}}},
        {"nothing new since the collection: no second one",
         {{'a', 0, "schedule 2000"}, {'c', 2000, "collect"}, {'c', 6000, "-"}}},
        {"new activity after a collection: another",
         {{'a', 0, "schedule 2000"}, {'c', 2000, "collect"}, {'a', 5000, "schedule 2000"}, {'c', 7000, "collect"}}},
        {"a check a fraction early is put off by the rest, rounded up",
         {{'a', 0, "schedule 2000"}, {'a', 1, "-"}, {'c', 2000, "again 1"}, {'c', 2001, "collect"}}},
        {"a check with none scheduled does nothing", {{'c', 0, "-"}}},
        {"a clock read out of order never shortens the wait",
         {{'a', 1000, "schedule 2000"}, {'a', 400, "-"}, {'c', 2500, "again 500"}, {'c', 3000, "collect"}}},
    };
    for (const auto& c : cases) {
        IdleCollection policy(ms(2000));
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(run(policy, c.steps[i]), c.steps[i].answer) << c.name << ", step " << i;
    }
}

}  // namespace
