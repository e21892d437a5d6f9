/*
 * Opens a URL by starting rundll32 with url.dll's protocol handler; success means only that the
 * process started.
 */
#include "platform/url_opener.h"

#include <windows.h>

#include "platform/windows/win_process.h"
#include "platform/windows/win_text.h"

namespace vantor::platform {

Status open_url_in_browser(const std::string& url) {
    const std::wstring program = win::system_program(L"rundll32.exe");
    std::wstring cmd = win::command_line(L"rundll32", {L"url.dll,FileProtocolHandler", win::widen(url)});
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may modify the command line, hence the mutable buffer; the program path is
    // passed separately, so no search takes place.
    if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return fail(win::last_error_text());
    // Not waited for: the handler runs on its own.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {};
}

}  // namespace vantor::platform
