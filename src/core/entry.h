// What the loader and the main library agree on. Needs neither the settings nor the log.
#pragma once

#include <cstdint>
#include <string_view>

// The library's export `wx_main`. `argv` has room for MAX_ARGUMENTS entries and ends at a null one when it holds
// fewer. It lives across reloads, and the library may replace entries with argument_set(). `data_folder` is a real
// path that ends in a separator, `library_hash` the library file's SHA-256 in hex.
using EntryFunc = int32_t(int32_t *argc, char **argv, const char *data_folder, const char *library_hash);

constexpr int MAX_ARGUMENTS = 128;

enum ExitCode : int32_t {
    EXIT_CODE_DONE = 0,
    EXIT_CODE_RELOAD = 1,         // The loader loads the library again.
    EXIT_CODE_NO_LIBRARY = 2,     // The loader's own, after it said so in a box.
    EXIT_CODE_CRASHED = 3,        // As from abort(). The service starts the program again.
    EXIT_CODE_NO_LIBRARY_YET = 4, // The loader's own, unsaid: none could be read or checked, perhaps for a moment.
    EXIT_CODE_RELAUNCH = 7,       // The service starts the program again.
};

// Each is followed by its writer's protocol version.
constexpr std::string_view LOADER_MARKER = "LOADER_V";
constexpr std::string_view SERVICE_MARKER = "SERVICE_LAUNCHED_V";

// The number that follows the marker in the first argument that holds it; -1 without one.
int32_t argument_version(const char *const *argv, std::string_view marker);

// The loader and the library each have their own C runtime, so arguments live on the process heap.
void argument_set(char *&argument, std::string_view text);
void argument_free(char *&argument);

// Lets libraries load from the system folder only, and makes that the current folder.
void restrict_library_search();
