#include "core/service_pipe.h"

#include "core/data_folder.h"
#include "core/process.h"
#include "core/service_manager.h"
#include "tesqua/file.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

// The server may learn who calls, but not act as the caller, who may be LocalSystem.
UniqueFile open_pipe()
{
    return UniqueFile{CreateFileW(SERVICE_PIPE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr)};
}

// While the service does not run, any user can serve its pipe's name.
bool is_served_by_service(HANDLE pipe)
{
    ULONG server = 0;
    return GetNamedPipeServerProcessId(pipe, &server) && server == service_process_id();
}

// As CallNamedPipe, which would tell the request to any server. Returns a Windows error code.
DWORD call_service(std::wstring &request, std::string &reply)
{
    UniqueFile pipe = open_pipe();
    if (!pipe && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(SERVICE_PIPE_NAME, NMPWAIT_USE_DEFAULT_WAIT))
        pipe = open_pipe();
    if (!pipe)
        return GetLastError();
    if (!is_served_by_service(pipe))
        return ERROR_SERVICE_NOT_ACTIVE;

    char answer[SERVICE_REPLY_SIZE];
    DWORD mode = PIPE_READMODE_MESSAGE;
    DWORD size = 0;
    if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) ||
        !TransactNamedPipe(pipe, request.data(), static_cast<DWORD>(request.size() * sizeof(wchar_t)), answer,
                           sizeof answer, &size, nullptr))
        return GetLastError();
    reply.assign(answer, size);
    return ERROR_SUCCESS;
}

bool notify_service(std::wstring request, const char *function = __builtin_FUNCTION())
{
    std::string reply;
    const DWORD error = call_service(request += L'\0', reply);
    if (error != ERROR_SUCCESS)
        TSQ_Log(function, "'CallNamedPipe' failed with error %lX", error);
    return error == ERROR_SUCCESS;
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
    std::string reply;
    const bool accepted = request && call_service(*request, reply) == ERROR_SUCCESS &&
                          reply.starts_with({SERVICE_REPLY_OK, sizeof SERVICE_REPLY_OK});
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
