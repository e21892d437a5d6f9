#pragma once
// The client log: a few lifecycle lines and every panic, appended to
// <local data>/vantor/client.log. Entries are never buffered and never fail
// towards the caller.
#include <filesystem>
#include <string_view>

namespace vantor::shell {

// Creates the directory (ignoring failure) and gives the file's path.
std::filesystem::path client_log_path();

// "{ms since 1970} {text}\n" in one write; lost silently when it cannot be written.
void append_log_line(std::string_view text);

}  // namespace vantor::shell
