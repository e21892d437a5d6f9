#pragma once
// Text and error helpers shared by the Windows facilities: UTF-8 <-> UTF-16
// and the system's error texts in the forms the product shows.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace vantor::platform::win {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8; nullopt when the text holds an unpaired surrogate.
std::optional<std::string> narrow_strict(std::wstring_view utf16);
// UTF-16 to UTF-8 with every unpaired surrogate replaced by U+FFFD.
std::string narrow_lossy(std::wstring_view utf16);

// The system's message for a Win32 error code, trailing white space removed;
// empty when the system has none.
std::string system_message(DWORD code);
// "{message} (os error {code})", as I/O errors are shown.
std::string os_error_text(DWORD code);
// "{message} (0xXXXXXXXX)", or "0xXXXXXXXX" alone when there is no message.
std::string hresult_text(HRESULT hr);
// os_error_text(GetLastError()).
std::string last_error_text();

}  // namespace vantor::platform::win
