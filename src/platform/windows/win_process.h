#pragma once
// Command lines and system programs for CreateProcessW.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace vantor::platform::win {

// One argument quoted so that the usual command-line parsing gives it back
// unchanged (backslashes doubled only before a quote, empty as "").
std::wstring quote_argument(std::wstring_view arg);
// The program (always quoted) followed by the quoted arguments.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args);
// A program of the system directory (rundll32.exe, taskkill.exe), by full
// path so that no same-named file in the current directory is picked up.
std::wstring system_program(std::wstring_view file_name);

}  // namespace vantor::platform::win
