#include "launch.h"

#include "core/path_lock.h"
#include "core/running_processes.h"
#include "core/service_pipe.h"
#include "core/signer.h"
#include "tesqua/file.h"
#include "tesqua/text.h"

#include <cwchar>

namespace {

constexpr const wchar_t *SERVICE_ARGUMENT = L"SERVICE_LAUNCHED_V9";

DWORD find_winlogon(DWORD session)
{
    for (const PROCESSENTRY32W &entry : running_processes()) {
        DWORD its_session = 0;
        if (_wcsicmp(entry.szExeFile, L"winlogon.exe") == 0 &&
            ProcessIdToSessionId(entry.th32ProcessID, &its_session) && its_session == session)
            return entry.th32ProcessID;
    }
    return 0;
}

UniqueHandle copy_winlogon_token(DWORD session)
{
    const UniqueHandle winlogon{OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, find_winlogon(session))};
    UniqueHandle token, copy;
    if (winlogon && OpenProcessToken(winlogon, TOKEN_ALL_ACCESS, token.put()))
        DuplicateTokenEx(token, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, copy.put());
    return copy;
}

std::wstring environment_with_appdata(const std::wstring &value)
{
    std::wstring block;
    const auto add = [&](std::wstring_view name, std::wstring_view text) {
        if (!text.empty())
            block.append(name).append(L"=").append(text).push_back(L'\0');
    };

    bool replaced = false;
    const Unique<wchar_t *, FreeEnvironmentStringsW> own{GetEnvironmentStringsW()};
    for (const wchar_t *entry = own; entry && *entry; entry += wcslen(entry) + 1) {
        // The current folder of a drive has a name that begins with the sign.
        const wchar_t *sign = wcschr(entry + 1, L'=');
        if (!sign)
            continue;
        const std::wstring name{entry, sign};
        const bool is_appdata = _wcsicmp(name.c_str(), L"APPDATA") == 0;
        add(name, is_appdata ? value.c_str() : sign + 1);
        replaced |= is_appdata;
    }
    if (!replaced)
        add(L"APPDATA", value);
    return block + L'\0';
}

UniqueHandle launch_as_winlogon(DWORD console, const std::string &loader, Launch launch)
{
    // A program meant for one user's desktop must not come up on another's.
    const UniqueHandle token = copy_winlogon_token(console);
    if (!token || (launch.session != NO_SESSION &&
                   !SetTokenInformation(token, TokenSessionId, &launch.session, sizeof launch.session)))
        return {};

    std::wstring environment = environment_with_appdata(launch.appdata);
    wchar_t desktop[] = L"winsta0\\default";
    STARTUPINFOW startup{.cb = sizeof startup, .lpDesktop = desktop};
    PROCESS_INFORMATION started;
    if (!CreateProcessAsUserW(token, widen(loader).c_str(), launch.command_line.data(), nullptr, nullptr, FALSE,
                              CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS,
                              environment.data(), nullptr, &startup, &started))
        return {};
    CloseHandle(started.hThread);
    return UniqueHandle{started.hProcess};
}

} // namespace

UniqueHandle launch_app(const std::string &loader, const Launch &launch)
{
    // The lock keeps the file that was checked in place until it runs.
    const FileLock lock{TSQ_LockFileCreate(loader.c_str(), TSQ_LockMode::Shared)};
    if (!lock || !verify_signer_key_utf8(loader.c_str(), SignerMode::Any))
        return {};

    const DWORD console = WTSGetActiveConsoleSessionId();
    if (console == NO_SESSION)
        return {};
    return launch_as_winlogon(console, loader,
                              {launch.command_line + L' ' + SERVICE_ARGUMENT, launch.appdata, launch.session});
}

bool update_pending(const std::string &loader)
{
    const std::string update = loader + DOWNLOAD_SUFFIX;
    return TSQ_FileExists(update.c_str()) && verify_signer_key_utf8(update.c_str(), SignerMode::Any);
}

void apply_update(const std::string &loader)
{
    if (lock_file_exclusive(loader.c_str(), nullptr))
        TSQ_MoveFile((loader + DOWNLOAD_SUFFIX).c_str(), loader.c_str());
}
