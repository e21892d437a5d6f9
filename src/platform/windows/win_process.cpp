/*
 * Builds the command lines and full program paths handed to CreateProcessW. command_line sends
 * each argument through quote_argument, but not the program name, which follows simpler parsing
 * rules.
 */
#include "platform/windows/win_process.h"

namespace vantor::platform::win {

std::wstring quote_argument(std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are counted until the next character decides their meaning. Before a quote
        // they are doubled and one more escapes the quote, so one becomes three; before anything
        // else they stay as they are, as in C:\my dir.
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes before the closing quote would escape it.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
    // The program name is parsed without escapes: quotes around it suffice.
    std::wstring out = L"\"" + std::wstring(program) + L"\"";
    for (const auto& a : args) {
        out.push_back(L' ');
        out += quote_argument(a);
    }
    return out;
}

std::wstring system_program(std::wstring_view file_name) {
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a length, so dir holds no usable path.
    if (n == 0 || n >= MAX_PATH) return std::wstring(file_name);
    std::wstring out(dir, n);
    if (!out.empty() && out.back() != L'\\') out.push_back(L'\\');
    return out + std::wstring(file_name);
}

}  // namespace vantor::platform::win
