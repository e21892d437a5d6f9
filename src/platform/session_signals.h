#pragma once
// Signals that the screen of this session may be watched from elsewhere.
// Every probe that cannot answer gives false.

namespace vantor::platform {

// The system's own remote-session flag (logind's Remote of our session on
// Linux; the remote-session system metric on Windows).
bool remote_session();

// An independent second test (an SSH connection, or a DISPLAY on another host,
// on Linux; the terminal-services session query on Windows).
bool remote_session_query();

// The input desktop is out of reach: the session is locked or on the secure desktop.
bool input_desktop_locked();

}  // namespace vantor::platform
