// Desktop duplication only sees the physical console.
#pragma once

// In a remote desktop session of the console's user, moves that session to the console and locks it; with `on_connect`
// (a guest has just been admitted) only when nobody is using it. Outside a remote session, `on_connect` disconnects the
// machine's other active sessions, whose programs and unsaved work stay as they were. Failures are silent. Any thread.
void console_session_reconnect(bool on_connect);

// Whether anybody is logged on in this process's session.
bool session_has_user();
