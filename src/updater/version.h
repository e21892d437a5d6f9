#pragma once
// Release numbers as the updater compares them: MAJOR.MINOR.PATCH, decimal,
// nothing else (a manifest's version is never guessed at).
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace vantor::updater {

struct Version {
    unsigned major = 0, minor = 0, patch = 0;
    auto operator<=>(const Version&) const = default;
    std::string text() const;
};

std::optional<Version> parse_version(std::string_view text);

}  // namespace vantor::updater
