#include "core/run_at_login.h"

#include "core/data_folder.h"
#include "core/process.h"
#include "core/registry.h"
#include "core/service_pipe.h"
#include "tesqua/file.h"
#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

namespace {

constexpr const char *RUN_VALUE = "Morvek.App.0";

void set_run_value(bool enable)
{
    const AsConsoleUser user;
    if (!user)
        return;
    const std::string installed = join_path(program_folder(), LOADER_FILE);
    const std::string program = TSQ_FileExists(installed.c_str()) ? installed : TSQ_GetProcessPath();
    TSQ_SetRunOnStartup(RUN_VALUE, enable ? program.c_str() : nullptr, "app_silent=1");
}

// The key is the installer's to create. The value is the machine-wide installation's alone: a per-user one never
// touches it, so that a team computer's set-up is not undone from a user's tray.
void set_service_start(bool enable)
{
    UniqueKey key;
    if (!setup_use_program_data() ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, REGISTRY_KEY, 0, KEY_WRITE, key.put()) != ERROR_SUCCESS)
        return;

    if (!enable) {
        RegDeleteValueW(key, REGISTRY_DATA_FOLDER);
    } else {
        const std::wstring folder = widen(machine_wide_folder());
        RegSetValueExW(key, REGISTRY_DATA_FOLDER, 0, REG_SZ, reinterpret_cast<const BYTE *>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    }
}

} // namespace

bool run_at_login_registered()
{
    if (const AsConsoleUser user; user && TSQ_GetRunOnStartup(RUN_VALUE))
        return true;
    return reg_read_string(REGISTRY_KEY, REGISTRY_DATA_FOLDER, 1024).has_value();
}

void run_at_login_toggle()
{
    const bool enable = !run_at_login_registered();
    set_run_value(enable);
    set_service_start(enable);
}
