// Whom the service listens to, and what it does for them.
#pragma once

#include "core/pipe_server.h"
#include "supervisor.h"

// Answers one request after another, until the pipe's stop event is set or the application asks for the end.
void serve_clients(PipeServer &pipe, Supervisor &supervisor);
