#include "app/object.h"
#include "tesqua/text.h"
#include "tesqua/time.h"
#include "window/messages.h"

#include <imm.h>
#include <shellapi.h>

namespace {

constexpr DWORD PATH_UNITS = 1280;

void load_program_icons(TSQ_App &app)
{
    wchar_t path[PATH_UNITS] = {};
    if (GetModuleFileNameW(app.instance, path, PATH_UNITS))
        ExtractIconExW(path, 0, app.big_icon.put(), app.small_icon.put(), 1);
}

ATOM register_window_class(const TSQ_App &app)
{
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = app_class_proc;
    description.cbWndExtra = sizeof(app_window *);
    description.hInstance = app.instance;
    description.hIcon = app.big_icon;
    description.hIconSm = app.small_icon;
    description.lpszClassName = WINDOW_CLASS_NAME;
    return RegisterClassExW(&description);
}

void apply_input_state(TSQ_App *app, bool active)
{
    app_apply_clip(app, active);
    app_apply_cursor(app, active);
    app_apply_mouse_ri(app, active);
    app_apply_keyboard_state(app, active);
}

void dispatch_messages()
{
    for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

TSQ_App *TSQ_AppCreate(TSQ_AppFlag flags, TSQ_AppFunc app_func, TSQ_EventFunc event_func, void *opaque)
{
    Unique<TSQ_App *, TSQ_AppDestroy> app{new TSQ_App};
    app->flags = flags;
    app->app_func = app_func;
    app->event_func = event_func;
    app->opaque = opaque;
    for (TSQ_Window id = 0; id < TSQ_WINDOW_MAX; id++) {
        app->windows[id].app = app;
        app->windows[id].id = id;
    }

    app->instance = GetModuleHandleW(nullptr);
    if (!app->instance) {
        log_last_error("GetModuleHandle");
        return nullptr;
    }
    app->shcore = load_system_library(L"shcore.dll");
    load_program_icons(*app);
    app->window_class = register_window_class(*app);
    if (!app->window_class) {
        log_last_error("RegisterClassEx");
        return nullptr;
    }

    app->tray.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    ImmDisableIME(0);
    app->xinput = xip_create();
    app->hid.reset(app_hid_create(app));
    return app.release();
}

void TSQ_AppDestroy(TSQ_App **app_pointer)
{
    if (!app_pointer || !*app_pointer)
        return;
    TSQ_App *app = *app_pointer;

    app_tray_remove(app);
    TSQ_AppStayAwake(app, false);
    TSQ_AppRemoveHotkeys(app, TSQ_HOTKEY_SCOPE_GLOBAL);
    for (const app_window &window : app->windows)
        TSQ_WindowDestroy(app, window.id);
    if (app->window_class)
        UnregisterClassW(WINDOW_CLASS_NAME, app->instance);

    // The process may go on without an app, and must not keep the user's mouse and keyboard.
    apply_input_state(app, false);
    delete std::exchange(*app_pointer, nullptr);
}

void TSQ_AppRun(TSQ_App *app)
{
    // The loop may turn a thousand times a second.
    Sleeper sleeper;
    for (bool running = true; running && TSQ_WindowExists(app, 0);) {
        const bool active = TSQ_AppIsActive(app);

        // Read first: a change made while this one is being applied is then seen on the next turn.
        const uint64_t version = app->input.version;
        if (std::exchange(app->applied_version, version) != version)
            apply_input_state(app, active);

        if (active)
            xip_poll(app->xinput, app->controller_states, app->event_func, app->opaque);
        app_tray_retry(app);
        dispatch_messages();
        app_release_lost_buttons(app);

        running = app->app_func(app->opaque);
        if (app->timeout)
            sleeper.sleep(app->timeout);
    }
}

void TSQ_AppSetTimeout(TSQ_App *app, uint32_t ms)
{
    app->timeout = ms;
}

void TSQ_AppSetWndProc(TSQ_App *app, TSQ_WndProcFunc hook)
{
    app->message_hook = hook;
}

app_window *app_get_window(TSQ_App *app, TSQ_Window window)
{
    const bool exists = app && window >= 0 && window < TSQ_WINDOW_MAX && app->windows[window].hwnd;
    return exists ? &app->windows[window] : nullptr;
}

app_window *app_get_focused_window(TSQ_App *app)
{
    for (app_window &window : app->windows) {
        if (app_is_foreground(window.hwnd))
            return &window;
    }
    return nullptr;
}

bool TSQ_AppIsActive(TSQ_App *app)
{
    return app_get_focused_window(app) != nullptr;
}

void TSQ_AppActivate(TSQ_App *app, bool active)
{
    TSQ_WindowActivate(app, 0, active);
}

void TSQ_AppStayAwake(TSQ_App *, bool enable)
{
    if (!SetThreadExecutionState(enable ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED : ES_CONTINUOUS))
        TSQ_Log(__func__, "'SetThreadExecutionState' failed");
}

void TSQ_RunWhile(TSQ_AppFunc func, void *opaque)
{
    while (func(opaque)) {
    }
}
