// Desktop duplication only sees the physical console.
#pragma once

// In a remote desktop session of the console's user, moves that session to the console and locks it; with `on_connect`
// (a guest has just connected) only when nobody is using it. Outside a remote session, `on_connect` logs the machine's
// other interactive sessions off. Failures are silent. Any thread.
void console_session_reconnect(bool on_connect);

// Whether anybody is logged on in this process's session.
bool session_has_user();
