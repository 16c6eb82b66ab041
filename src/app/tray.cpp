#include "app/tray.h"

#include "app/state.h"
#include "core/run_at_login.h"
#include "operator.h"
#include "session/host.h"

namespace {

bool tray_startup_checked(void *)
{
    return run_at_login_registered();
}

constexpr TSQ_MenuItem TRAY_MENU[] = {
    {nullptr, "Reset gamepads", TRAY_RESET_GAMEPADS},
    {tray_startup_checked, "Run when my computer starts", TRAY_RUN_AT_LOGIN},
    {nullptr, "Restart", TRAY_RESTART},
    {nullptr, "Quit", TRAY_QUIT},
};

void quit(AppState &state)
{
    if (state.hosting && !host_get_guests(*state.hosting, GUESTS_CONNECTED).empty())
        TSQ_MessageBox("Can not quit while hosting", "This computer is currently hosting someone. If you're trying to "
                                                     "disconnect, close the client window instead.");
    else
        state.running = false;
}

} // namespace

void app_tray_create(AppState &state)
{
    TSQ_AppSetTray(state.app, "Morvek " MORVEK_BUILD, TRAY_MENU, std::size(TRAY_MENU));
}

void app_tray_command(AppState &state, uint32_t item)
{
    switch (item) {
    case TRAY_RESET_GAMEPADS:
        if (state.hosting)
            hosting_reset_gamepads(*state.hosting);
        break;
    case TRAY_RUN_AT_LOGIN:
        run_at_login_toggle();
        break;
    case TRAY_RESTART:
        if (state.exit_code == EXIT_CODE_DONE)
            state.exit_code = EXIT_CODE_RELOAD;
        break;
    case TRAY_QUIT:
        quit(state);
        break;
    }
}
