// The service's named pipe: the words that both ends use, and the requests that the application sends. A request is
// UTF-16 text with fields separated by '\n'; a reply is 8-bit text with its terminator. A request goes only to the
// process that the service manager names as the service's.
#pragma once

#include "core/entry.h"

#include <cstdint>

constexpr const wchar_t *SERVICE_PIPE_NAME = L"\\\\.\\pipe\\MORVEK-NP";
constexpr const wchar_t *SERVICE_REQUEST_START = L"START";
constexpr const wchar_t *SERVICE_REQUEST_UPDATE = L"UPDATE";
constexpr const wchar_t *SERVICE_REQUEST_SAS = L"SAS";
constexpr const wchar_t *SERVICE_REQUEST_STOP = L"STOP";
constexpr char SERVICE_REPLY_OK[] = "OK";
constexpr char SERVICE_REPLY_NOT_OK[] = "NOT_OK";
constexpr uint32_t SERVICE_REPLY_SIZE = 128;

// In the command line of whatever the service starts.
constexpr const char *SERVICE_LAUNCH_MARKER = "SERVICE_LAUNCHED";

constexpr const wchar_t *SERVICE_NAME = L"Morvek";
constexpr const char *SERVICE_FILE = "mservice.exe";
constexpr const char *LOADER_FILE = "morvekd.exe";

// Ends the name of an update that is not in its place yet.
constexpr const char *DOWNLOAD_SUFFIX = ".tmp";

enum class StartResult : int32_t {
    TakenOver = 0,
    RunHere = 4,
};

// Asks the service to start this command line in the caller's session. `argv` ends at a null entry or MAX_ARGUMENTS.
StartResult process_send_start(const char *const *argv);

// Tells a restarted service to watch this process again.
bool process_send_update();

// Asks the service to raise the secure attention sequence.
bool process_send_sas();
