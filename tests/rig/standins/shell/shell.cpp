// A shell without a browser or an editor: what it is asked to open is printed on standard error as "shell: TARGET".
// Its notification area takes every icon, and says what is done with one as "tray: add", "tray: modify" or
// "tray: delete".

#include "hook.h"

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iterator>

namespace {

constexpr wchar_t HANDLER[] = L"url.dll,FileProtocolHandler ";

decltype(&CreateProcessW) real_create_process;

BOOL WINAPI create_process(const wchar_t *program, wchar_t *command, SECURITY_ATTRIBUTES *process_attributes,
                           SECURITY_ATTRIBUTES *thread_attributes, BOOL inherit, DWORD flags, void *environment,
                           const wchar_t *folder, STARTUPINFOW *startup, PROCESS_INFORMATION *process)
{
    const wchar_t *handler = command ? wcsstr(command, HANDLER) : nullptr;
    if (!handler)
        return real_create_process(program, command, process_attributes, thread_attributes, inherit, flags, environment,
                                   folder, startup, process);

    char target[4096] = "";
    WideCharToMultiByte(CP_UTF8, 0, handler + wcslen(HANDLER), -1, target, sizeof target, nullptr, nullptr);
    fprintf(stderr, "shell: %s\n", target);
    fflush(stderr);
    *process = {GetCurrentProcess(), GetCurrentThread()};
    return TRUE;
}

BOOL WINAPI notify_icon(DWORD action, NOTIFYICONDATAW *)
{
    constexpr const char *ACTIONS[] = {"add", "modify", "delete"};
    if (action >= std::size(ACTIONS))
        return TRUE;
    fprintf(stderr, "tray: %s\n", ACTIONS[action]);
    fflush(stderr);
    return TRUE;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        real_create_process = hook_export(L"kernel32.dll", "CreateProcessW", create_process);
        hook_export(L"shell32.dll", "Shell_NotifyIconW", notify_icon);
    }
    return TRUE;
}
