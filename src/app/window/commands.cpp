// The main thread's side of the command queues.
#include "app/event.h"
#include "app/hotkeys.h"
#include "app/state.h"
#include "app/tray.h"
#include "core/process.h"
#include "tesqua/text.h"

namespace {

// Addresses come from servers too, and the shell would as readily run a file.
void open_url(const char *url)
{
    if (starts_with_nocase(url, "https://") || starts_with_nocase(url, "http://"))
        process_open_as_user(url);
    else
        app_log(LOG_INFO, "Refused to open an address that is not a web page");
}

void run_command(AppState &state, const AppCommand &command)
{
    switch (command.kind) {
    case APP_CMD_OPEN_URL:
        return open_url(command.url);
    case APP_CMD_RESTART:
        return app_tray_command(state, TRAY_RESTART);
    case APP_CMD_CLOSE:
        return command.flag ? app_tray_command(state, TRAY_QUIT) : app_close_window(state, MAIN_WINDOW);
    case APP_CMD_SCREEN:
        if (command.window == MAIN_WINDOW || command.window >= WINDOW_COUNT)
            return;
        return command.flag ? client_window_open(state, command.window) : client_window_close(state, command.window);
    case APP_CMD_WINDOW_MODE:
        return app_hotkey(state, command.window, HOTKEY_WINDOW_MODE);
    case APP_CMD_HOTKEYS:
        return app_register_hotkeys(state, command.flag);
    case APP_CMD_HOTKEYS_OFF:
        return app_remove_hotkeys(state);
    }
}

} // namespace

void app_drain_commands(AppState &state)
{
    for (ClientWindow &window : state.windows)
        while (auto command = queue_pop<AppCommand>(window.commands))
            run_command(state, *command);
}
