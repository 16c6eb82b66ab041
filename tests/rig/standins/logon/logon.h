// What the stand-ins for Windows' logon machinery share with the rig (rig/service.py), through files in C:\logon.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

// The access list of the service, in the language of security descriptors, once the service has set one.
constexpr wchar_t SERVICE_SECURITY_FILE[] = L"C:\\logon\\service-security";

// A window of it has a property of this name for each message that it lets through from lower processes.
inline std::wstring message_filter_property(UINT message)
{
    return L"rig-lets-through-" + std::to_wstring(message);
}

struct Sessions {
    DWORD console = 1;
    DWORD user = 1; // Where the user's programs run: the console, or a remote session.
    int signed_in = 1;
};

inline Sessions read_sessions()
{
    Sessions sessions;
    if (FILE *file = fopen("C:\\logon\\sessions", "r")) {
        fscanf(file, "%lu %lu %d", &sessions.console, &sessions.user, &sessions.signed_in);
        fclose(file);
    }
    return sessions;
}

// A process that runs as LocalSystem (local_system.cpp) holds an event of this name for as long as it lives, so that
// the service and the user's processes can tell it from a user's process, as Windows would by their tokens.
inline std::wstring local_system_marker(DWORD process)
{
    return L"rig-local-system-" + std::to_wstring(process);
}

// Appends a line to the journal: a kind, then fields that begin with a tab.
template <typename... Values>
void journal(const char *format, Values... values)
{
    char line[2048];
    const std::string text = std::string(line, snprintf(line, sizeof line, format, values...)) + '\n';
    HANDLE file = CreateFileW(L"C:\\logon\\journal", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}
