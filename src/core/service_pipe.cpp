#include "core/service_pipe.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/data_folder.h"
#include "core/process.h"
#include "tesqua/file.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

namespace {

// The reply's bytes. On failure the thread's last error says why.
std::optional<std::string> call_service(std::wstring &request)
{
    char reply[SERVICE_REPLY_SIZE];
    DWORD size = 0;
    if (!CallNamedPipeW(SERVICE_PIPE_NAME, request.data(), static_cast<DWORD>(request.size() * sizeof(wchar_t)), reply,
                        sizeof reply, &size, NMPWAIT_USE_DEFAULT_WAIT))
        return std::nullopt;
    return std::string{reply, size};
}

bool notify_service(std::wstring request, const char *function = __builtin_FUNCTION())
{
    if (call_service(request += L'\0'))
        return true;
    TSQ_Log(function, "'CallNamedPipe' failed with error %lX", GetLastError());
    return false;
}

// With the terminator of each variable, and the empty string that ends the block.
std::wstring environment_block()
{
    const Unique<wchar_t *, FreeEnvironmentStringsW> block{GetEnvironmentStringsW()};
    std::wstring copy;
    for (const wchar_t *variable = block; variable && *variable; variable += wcslen(variable) + 1)
        copy.append(variable).push_back(L'\0');
    return copy + L'\0';
}

std::optional<std::wstring> start_request()
{
    wchar_t program[MAX_PATH];
    wchar_t folder[MAX_PATH];
    const auto fits = [](DWORD length) { return length > 0 && length < MAX_PATH; };
    if (!fits(GetModuleFileNameW(nullptr, program, MAX_PATH)) || !fits(GetCurrentDirectoryW(MAX_PATH, folder)))
        return std::nullopt;

    SetEnvironmentVariableW(L"MORVEK_SESSION_ID", std::to_wstring(process_session_id()).c_str());
    return std::wstring{SERVICE_REQUEST_START} + L'\n' + program + L'\n' + GetCommandLineW() + L'\n' + folder + L'\n' +
           environment_block();
}

} // namespace

StartResult process_send_start(const char *const *argv)
{
    for (int i = 0; i < MAX_ARGUMENTS && argv[i]; i++)
        if (strstr(argv[i], SERVICE_LAUNCH_MARKER))
            return StartResult::RunHere;

    std::optional<std::wstring> request = start_request();
    const std::optional<std::string> reply = request ? call_service(*request) : std::nullopt;
    const bool accepted = reply && reply->starts_with({SERVICE_REPLY_OK, sizeof SERVICE_REPLY_OK});
    return accepted ? StartResult::TakenOver : StartResult::RunHere;
}

bool process_send_update()
{
    const AsConsoleUser user;
    const TSQ_Dir root = setup_use_program_data() ? TSQ_Dir::ProgramData : TSQ_Dir::RoamingAppData;
    return notify_service(std::wstring{SERVICE_REQUEST_UPDATE} + L'\n' + GetCommandLineW() + L'\n' +
                          widen(TSQ_GetDir(root)));
}

bool process_send_sas()
{
    return notify_service(SERVICE_REQUEST_SAS);
}
