// The command line across a restart, and who carries the restart out.
#pragma once

#include <cstdint>

// Whether the settings argument, which may be null, is a link.
bool argument_is_link(const char *argument);

// Takes out of the settings argument what was meant for this run only: a link, and "app_silent=".
void arguments_drop_spent(char **argv);

// Makes the next run start hidden.
void arguments_add_silent(char **argv);

// The exit code for a restart: a reload by the loader or, where the service started a visible run, a relaunch by it.
int32_t prepare_restart(char **argv);
