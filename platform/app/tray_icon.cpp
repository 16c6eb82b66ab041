#include "app/tray_icon.h"

#include "app/object.h"
#include "tesqua/text.h"

#include <dbt.h>
#include <shellapi.h>

#include <span>

namespace {

constexpr UINT ICON_ID = 1337;
constexpr UINT ICON_MESSAGE = 0x5FE;
constexpr UINT FIRST_COMMAND = 1000;
constexpr double RETRY_MS = 2000;

void set_text(std::span<wchar_t> field, const char *text)
{
    lstrcpynW(field.data(), widen(text ? text : "").c_str(), static_cast<int>(field.size()));
}

NOTIFYICONDATAW describe_icon(TSQ_App *app)
{
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = TSQ_WindowGetNative(app, 0);
    icon.uID = ICON_ID;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = ICON_MESSAGE;
    icon.hIcon = app->small_icon;
    icon.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
    icon.hBalloonIcon = app->big_icon;
    set_text(icon.szTip, app->tray.tooltip.c_str());
    return icon;
}

void delete_icon(TSQ_App *app)
{
    NOTIFYICONDATAW icon = describe_icon(app);
    if (std::exchange(app->tray.shown, false) && icon.hWnd)
        Shell_NotifyIconW(NIM_DELETE, &icon);
}

// The shell runs as the user. Started by the service, this program runs as LocalSystem, above the shell, and the system
// drops what a lower process sends its windows above WM_USER unless the window lets it through.
void hear_the_shell(HWND hwnd, UINT taskbar_created)
{
    for (const UINT message : {ICON_MESSAGE, taskbar_created})
        if (!ChangeWindowMessageFilterEx(hwnd, message, MSGFLT_ALLOW, nullptr))
            log_last_error("ChangeWindowMessageFilterEx");
}

void app_tray_readd(TSQ_App *app)
{
    delete_icon(app);
    NOTIFYICONDATAW icon = describe_icon(app);
    if (icon.hWnd)
        hear_the_shell(icon.hWnd, app->tray.taskbar_created);
    app->tray.shown = icon.hWnd && Shell_NotifyIconW(NIM_ADD, &icon);
    app->tray.last_attempt = TSQ_GetTime();
}

HMENU build_menu(const TSQ_App &app)
{
    const HMENU menu = CreatePopupMenu();
    UINT command = FIRST_COMMAND;
    for (const TrayItem &item : app.tray.items) {
        MENUITEMINFOW entry{};
        entry.cbSize = sizeof entry;
        entry.fMask = MIIM_FTYPE;
        entry.fType = item.label.empty() ? MFT_SEPARATOR : MFT_STRING;
        if (!item.label.empty()) {
            entry.fMask |= MIIM_STRING | MIIM_ID | MIIM_DATA | MIIM_STATE;
            entry.dwTypeData = const_cast<wchar_t *>(item.label.c_str());
            entry.wID = command;
            entry.dwItemData = item.id;
            entry.fState = item.checked && item.checked(app.opaque) ? MFS_CHECKED : MFS_UNCHECKED;
        }
        InsertMenuItemW(menu, command++, TRUE, &entry);
    }
    return menu;
}

void show_menu(TSQ_App *app, HWND hwnd)
{
    Tray &tray = app->tray;
    if (tray.menu_open)
        return;
    tray.menu.reset(build_menu(*app));

    // Unless its owner is in the foreground, a click elsewhere does not close the menu.
    SetForegroundWindow(hwnd);
    SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(tray.menu.get()), 0);

    const NOTIFYICONIDENTIFIER icon{sizeof icon, hwnd, ICON_ID, {}};
    RECT area;
    if (FAILED(Shell_NotifyIconGetRect(&icon, &area)))
        return;

    tray.menu_open = true;
    const int command = TrackPopupMenu(tray.menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                       area.left + (area.right - area.left) / 2,
                                       area.top + (area.bottom - area.top) / 2, 0, hwnd, nullptr);
    tray.menu_open = false;

    SendMessageW(hwnd, WM_COMMAND, LOWORD(command), 0);
    PostMessageW(hwnd, WM_NULL, 0, 0);
}

void icon_message(TSQ_App *app, HWND hwnd, LPARAM what)
{
    if (what == WM_RBUTTONUP) {
        show_menu(app, hwnd);
    } else if (what == NIN_BALLOONUSERCLICK) {
        TSQ_AppActivate(app, true);
    } else if (what == WM_LBUTTONUP && ms_since(app->tray.last_activation) > 2.0 * GetDoubleClickTime()) {
        TSQ_AppActivate(app, true);
        app->tray.last_activation = TSQ_GetTime();
    }
}

void menu_command(HMENU menu, UINT command, TSQ_Event &event)
{
    MENUITEMINFOW entry{};
    entry.cbSize = sizeof entry;
    entry.fMask = MIIM_DATA;
    if (GetMenuItemInfoW(menu, command, FALSE, &entry)) {
        event.type = TSQ_EVENT_TRAY;
        event.tray_id = static_cast<uint32_t>(entry.dwItemData);
    }
}

} // namespace

void TSQ_AppSetTray(TSQ_App *app, const char *tooltip, const TSQ_MenuItem *items, uint32_t count)
{
    app_tray_remove(app);

    Tray &tray = app->tray;
    tray.wanted = true;
    tray.tooltip = tooltip;
    for (const TSQ_MenuItem &item : std::span{items, count})
        tray.items.push_back({widen(item.label), item.id, item.checked});

    app_tray_readd(app);
    if (!tray.shown && TSQ_WindowExists(app, 0))
        TSQ_Log(__func__, "'Shell_NotifyIcon' failed");
}

void TSQ_AppSendNotification(TSQ_App *app, const char *title, const char *text)
{
    NOTIFYICONDATAW icon = describe_icon(app);
    if (!icon.hWnd || (!title && !text))
        return;

    icon.uFlags = NIF_MESSAGE | NIF_INFO | NIF_REALTIME;
    set_text(icon.szInfoTitle, title);
    set_text(icon.szInfo, text);
    Shell_NotifyIconW(NIM_MODIFY, &icon);
}

void app_tray_remove(TSQ_App *app)
{
    delete_icon(app);
    app->tray.wanted = false;
    app->tray.items.clear();
    app->tray.tooltip.clear();
}

void app_tray_retry(TSQ_App *app)
{
    if (app->tray.wanted && !app->tray.shown && ms_since(app->tray.last_attempt) > RETRY_MS)
        app_tray_readd(app);
}

void app_tray_message(TSQ_App *app, UINT message, WPARAM wparam, LPARAM lparam, TSQ_Event &event)
{
    const Tray &tray = app->tray;
    const HWND hwnd = TSQ_WindowGetNative(app, 0);
    if (!hwnd)
        return;

    if (message == ICON_MESSAGE)
        icon_message(app, hwnd, lparam);
    else if (message == WM_COMMAND && wparam >= FIRST_COMMAND && tray.menu)
        menu_command(tray.menu, static_cast<UINT>(wparam), event);
    else if (message == WM_DEVICECHANGE && wparam == DBT_DEVNODES_CHANGED && tray.menu_open)
        EndMenu();
    else if (message == tray.taskbar_created && tray.shown)
        app_tray_readd(app);
}
