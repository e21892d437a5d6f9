#include "platform/session_signals.h"

#include <windows.h>
#include <wtsapi32.h>

namespace vantor::platform {

namespace {
// WTSIsRemoteSession; newer than the information classes mingw's header lists.
constexpr WTS_INFO_CLASS kWtsIsRemoteSession = static_cast<WTS_INFO_CLASS>(29);
}  // namespace

bool remote_session() { return GetSystemMetrics(SM_REMOTESESSION) != 0; }

bool remote_session_query() {
    LPWSTR buf = nullptr;
    DWORD bytes = 0;
    // WTSIsRemoteSession answers a BOOLEAN in the first byte of the buffer.
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, kWtsIsRemoteSession, &buf, &bytes))
        return false;
    bool remote = buf && bytes > 0 && *reinterpret_cast<const BYTE*>(buf) != 0;
    if (buf) WTSFreeMemory(buf);
    return remote;
}

bool input_desktop_locked() {
    // While the workstation is locked (or the secure desktop is up) the input
    // desktop cannot be opened from the user's session.
    HDESK desk = OpenInputDesktop(0, FALSE, DESKTOP_SWITCHDESKTOP | DESKTOP_READOBJECTS);
    if (!desk) return true;
    CloseDesktop(desk);
    return false;
}

}  // namespace vantor::platform
