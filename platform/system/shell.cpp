// Having the shell start things: this program at logon, and the handler of a URL or file.
#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <userenv.h>

namespace {

constexpr const wchar_t *RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr size_t MAX_COMMAND_UNITS = 1280;

bool registry_succeeded(LSTATUS status, const char *call, const char *function = __builtin_FUNCTION())
{
    if (status != ERROR_SUCCESS)
        TSQ_Log(function, "'%s' failed with error 0x%lX", call, status);
    return status == ERROR_SUCCESS;
}

// HKEY_CURRENT_USER would be the process's user, not the one this thread impersonates.
UniqueKey system_startup_hkey(REGSAM access)
{
    UniqueKey user;
    UniqueKey run;
    if (registry_succeeded(RegOpenCurrentUser(access, user.put()), "RegOpenCurrentUser"))
        registry_succeeded(RegOpenKeyExW(user, RUN_KEY, 0, access, run.put()), "RegOpenKeyEx");
    return run;
}

std::wstring system_program(const wchar_t *name)
{
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring{folder} + L"\\" + name;
}

} // namespace

bool TSQ_GetRunOnStartup(const char *name)
{
    UniqueKey run = system_startup_hkey(KEY_QUERY_VALUE);
    return run && RegQueryValueExW(run, widen(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool TSQ_SetRunOnStartup(const char *name, const char *path, const char *args)
{
    UniqueKey run = system_startup_hkey(KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (!run)
        return false;

    if (!path) {
        LSTATUS status = RegDeleteValueW(run, widen(name).c_str());
        return status == ERROR_FILE_NOT_FOUND || registry_succeeded(status, "RegDeleteValue");
    }

    // Unquoted, "C:\Program Files\..." would start a C:\Program.exe first.
    std::wstring command = widen(args ? format_text("\"%s\" %s", path, args) : format_text("\"%s\"", path));
    auto size = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    return registry_succeeded(
        RegSetValueExW(run, widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(command.c_str()), size),
        "RegSetValueEx");
}

bool TSQ_HandleProtocol(const char *uri, void *token)
{
    std::wstring command = L"rundll32 url.dll,FileProtocolHandler " + widen(uri);
    if (command.size() >= MAX_COMMAND_UNITS) {
        TSQ_Log(__func__, "URI is too long");
        return false;
    }

    Unique<void *, DestroyEnvironmentBlock> environment;
    if (token && !CreateEnvironmentBlock(environment.put(), token, FALSE))
        return log_last_error("CreateEnvironmentBlock");

    wchar_t desktop[] = L"winsta0\\default";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop;

    constexpr DWORD FLAGS = CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE;
    std::wstring program = system_program(L"rundll32.exe");
    PROCESS_INFORMATION process{};
    BOOL started = token ? CreateProcessAsUserW(token, program.c_str(), command.data(), nullptr, nullptr, FALSE, FLAGS,
                                                environment, nullptr, &startup, &process)
                         : CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, FLAGS, nullptr,
                                          nullptr, &startup, &process);
    if (!started)
        return log_last_error(token ? "CreateProcessAsUser" : "CreateProcess");

    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
