#include "app/relaunch.h"

#include "core/entry.h"
#include "core/process.h"
#include "core/running_processes.h"
#include "core/service_pipe.h"
#include "core/signer.h"
#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <cstring>
#include <string>

namespace {

constexpr const char *SILENT = "app_silent=1";

DWORD parent_process_id()
{
    for (const PROCESSENTRY32W &entry : running_processes())
        if (entry.th32ProcessID == GetCurrentProcessId())
            return entry.th32ParentProcessID;
    return 0;
}

bool parent_is_service()
{
    const std::optional<std::wstring> image = application_path(parent_process_id());
    return image && image->ends_with(L'\\' + widen(SERVICE_FILE)) && verify_signer_key(image->c_str(), SignerMode::Any);
}

} // namespace

bool argument_is_link(const char *argument)
{
    return argument && starts_with_nocase(argument, "morvek:");
}

void arguments_drop_spent(char **argv)
{
    if (argument_is_link(argv[1]))
        argument_set(argv[1], "");

    std::string text = argv[1] ? argv[1] : "";
    size_t begin = text.find("app_silent=");
    if (begin == std::string::npos)
        return;
    size_t colon = text.find(':', begin);
    text.erase(begin, colon == std::string::npos ? colon : colon + 1 - begin);
    argument_set(argv[1], text);
}

void arguments_add_silent(char **argv)
{
    argument_set(argv[1], argv[1] ? std::string{argv[1]} + ":" + SILENT : SILENT);
}

int32_t prepare_restart(char **argv)
{
    argument_set(argv[0], TSQ_GetProcessPath());
    bool silent = argv[1] && strstr(argv[1], SILENT);
    return !silent && parent_is_service() ? EXIT_CODE_RELAUNCH : EXIT_CODE_RELOAD;
}
