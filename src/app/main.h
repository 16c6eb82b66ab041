// One run of the application.
#pragma once

#include <cstdint>

// The calling thread becomes the main thread. Returns an ExitCode, and leaves no thread or callback behind.
int32_t app_main(char **argv, const char *data_folder, const char *library_hash, int32_t loader_version);
