// The command line across a restart, and who carries the restart out.
#pragma once

#include <cstdint>

// Takes "app_silent=" out of the settings argument, so that a restart from the foreground shows its window.
void arguments_drop_silent(char **argv);

// Makes the next run start hidden.
void arguments_add_silent(char **argv);

// The exit code for a restart: a reload by the loader or, where the service started a visible run, a relaunch by it.
int32_t prepare_restart(char **argv);
