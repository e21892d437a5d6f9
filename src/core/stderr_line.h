#pragma once
#include <string_view>

namespace vantor {

// Writes `line` and a line break to standard error in one write, so that
// lines of concurrent writers do not interleave.
void write_stderr_line(std::string_view line);

}  // namespace vantor
