#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace vantor::platform {

// Where execvp would find `name`, but only through absolute entries of the
// search path: never the current directory or a relative folder, whatever
// PATH says. The errno of the failure otherwise (ENOENT, or EACCES when a
// match was not executable). Resolved before forking, so a child only calls
// async-signal-safe functions.
std::expected<std::string, int> find_on_search_path(std::string_view name);

}  // namespace vantor::platform
