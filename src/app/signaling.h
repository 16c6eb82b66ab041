// The application's signaling client, which asks hosts for connections.
#pragma once

#include "session/signal.h"

// They run on the signaling thread, with the AppState as their opaque.
extern const SignalCallbacks client_signal_callbacks;
