#include "platform/windows/win_text.h"

#include <cstdio>

#include "core/base64.h"
#include "core/utf8.h"

namespace vantor::platform::win {

namespace {

// Decodes UTF-16; returns false on the first unpaired surrogate when strict.
bool decode_utf16(std::wstring_view in, std::string& out, bool strict) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t u = static_cast<char16_t>(in[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size()) {
            char32_t lo = static_cast<char16_t>(in[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        // Still a surrogate here means unpaired: a low one alone, or a high one at the end or
        // before something else. Only this unit is consumed; the next is decoded by itself.
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (strict) return false;
            u = 0xFFFD;
        }
        utf8::append(out, u);
    }
    return true;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
    // MultiByteToWideChar treats a zero length as an error, so empty text returns early.
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::optional<std::string> narrow_strict(std::wstring_view utf16) {
    std::string out;
    if (!decode_utf16(utf16, out, true)) return std::nullopt;
    return out;
}

std::string narrow_lossy(std::wstring_view utf16) {
    std::string out;
    decode_utf16(utf16, out, false);
    return out;
}

std::string system_message(DWORD code) {
    wchar_t* buf = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer in buf, hence the cast and the LocalFree.
    // IGNORE_INSERTS leaves placeholders such as %1 as text, as no arguments are supplied.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text;
    if (n > 0 && buf) text.assign(buf, n);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'\t'))
        text.pop_back();
    return narrow_lossy(text);
}

std::string os_error_text(DWORD code) {
    std::string msg = system_message(code);
    if (msg.empty()) msg = "Unknown error";
    return msg + " (os error " + std::to_string(code) + ")";
}

std::string hresult_text(HRESULT hr) {
    std::string msg = system_message(static_cast<DWORD>(hr));
    std::string code = "0x" + hex_upper_u32(static_cast<std::uint32_t>(hr));
    if (msg.empty()) return code;
    return msg + " (" + code + ")";
}

// Call it right after the failing function, as another API call may replace the thread's error
// code.
std::string last_error_text() { return os_error_text(GetLastError()); }

}  // namespace vantor::platform::win
