// preload PROGRAM [ARGUMENT...]: runs a program with the libraries listed in RIG_HOOKS (separated by ";") loaded
// before its main(), and exits as it does. Each library installs its hooks from a static initialiser or DllMain.
#include "hook.h"

#include <shlwapi.h>

#include <cstdlib>
#include <cwchar>
#include <string>

int wmain()
{
    // The program goes when this launcher is killed; what the program starts does not.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup{.cb = sizeof startup,
                         .dwFlags = STARTF_USESTDHANDLES,
                         .hStdInput = GetStdHandle(STD_INPUT_HANDLE),
                         .hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE),
                         .hStdError = GetStdHandle(STD_ERROR_HANDLE)};
    PROCESS_INFORMATION child{};
    std::wstring command = PathGetArgsW(GetCommandLineW());
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &child))
        contract_broken("cannot start %ls: error %lu", command.c_str(), GetLastError());
    AssignProcessToJobObject(job, child.hProcess);

    const wchar_t *variable = _wgetenv(L"RIG_HOOKS");
    std::wstring hooks = variable ? variable : L"";
    wchar_t *rest = nullptr;
    for (wchar_t *hook = wcstok(hooks.data(), L";", &rest); hook; hook = wcstok(nullptr, L";", &rest))
        load_before_main(child, hook);

    ResumeThread(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    return static_cast<int>(code);
}
