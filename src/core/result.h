#pragma once
// Failures are values: an operation gives its result or the error text that
// the page (or the caller) sees verbatim.
#include <expected>
#include <string>

namespace vantor {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace vantor
