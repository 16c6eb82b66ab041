// The app object: the message loop of a process, its input state and its services on the desktop.
//
// One thread, the app's thread, creates, runs and destroys the app and receives every callback. A function belongs to
// that thread unless it says otherwise.
#pragma once

#include "tesqua/events.h"

#include <cstddef>
#include <cstdint>

// A set of TSQ_APP_FLAG_ bits.
using TSQ_AppFlag = uint32_t;

constexpr TSQ_AppFlag TSQ_APP_FLAG_HID_REPORTS = 0x1;    // Deliver TSQ_EVENT_HID_REPORT.
constexpr TSQ_AppFlag TSQ_APP_FLAG_HID_KEYBOARD = 0x2;   // No effect on Windows.
constexpr TSQ_AppFlag TSQ_APP_FLAG_ALT_FULLSCREEN = 0x4; // No effect on Windows.

// Called once for each turn of a loop; false ends the loop.
using TSQ_AppFunc = bool (*)(void *opaque);
using TSQ_EventFunc = void (*)(const TSQ_Event *event, void *opaque);

// Sees every window message first. When it sets `handled`, its result is the message's and nothing else happens.
using TSQ_WndProcFunc = intptr_t (*)(TSQ_App *app, TSQ_Window window, HWND__ *hwnd, uint32_t message, uintptr_t wparam,
                                     intptr_t lparam, bool *handled, void *opaque);

// Null on failure. A process has one app at a time.
TSQ_App *TSQ_AppCreate(TSQ_AppFlag flags, TSQ_AppFunc app_func, TSQ_EventFunc event_func, void *opaque);
void TSQ_AppDestroy(TSQ_App **app);

// Returns when the app function gives false or window 0 is gone.
void TSQ_AppRun(TSQ_App *app);

// How long the loop sleeps after each turn.
void TSQ_AppSetTimeout(TSQ_App *app, uint32_t ms);
void TSQ_AppSetWndProc(TSQ_App *app, TSQ_WndProcFunc hook);

// Whether one of the app's windows is in the foreground and can be seen. Any thread.
bool TSQ_AppIsActive(TSQ_App *app);

// TSQ_WindowActivate for window 0.
void TSQ_AppActivate(TSQ_App *app, bool active);

// Input state. Any thread may call these; the loop applies a change on its next turn.

enum TSQ_InputMode : uint32_t {
    TSQ_INPUT_MODE_NORMAL = 0,
    TSQ_INPUT_MODE_NO_GRAB = 1,    // The grabs are suspended, and the cursor shows even in relative mode.
    TSQ_INPUT_MODE_CONTROLLER = 2, // Relative mode is suspended too.
};

enum TSQ_Cursor : uint32_t {
    TSQ_CURSOR_DEFAULT = 0, // The image of TSQ_AppSetCursorImage, else the arrow.
    TSQ_CURSOR_ARROW = 1,
    TSQ_CURSOR_HAND = 2,
    TSQ_CURSOR_IBEAM = 3,
};

// Takes Alt+Tab, Escape and the Windows and menu keys away from the shell while the app is active.
void TSQ_AppGrabKeyboard(TSQ_App *app, bool grab);

// Confines the cursor to the focused window.
void TSQ_AppGrabMouse(TSQ_App *app, bool grab);

void TSQ_AppSetInputMode(TSQ_App *app, TSQ_InputMode mode);
TSQ_InputMode TSQ_AppGetInputMode(TSQ_App *app);
void TSQ_AppSetPenEnabled(TSQ_App *app, bool enabled);
bool TSQ_AppIsPenEnabled(TSQ_App *app);
void TSQ_AppSetCursor(TSQ_App *app, TSQ_Cursor kind);
void TSQ_AppShowCursor(TSQ_App *app, bool show);
bool TSQ_AppGetRelativeMouse(TSQ_App *app);

// Pins the cursor where it is and reports motion as raw deltas. For the app's thread; takes effect at once.
void TSQ_AppSetRelativeMouse(TSQ_App *app, bool relative);

// Sets the image of TSQ_CURSOR_DEFAULT from an encoded picture; null clears it. For the app's thread.
void TSQ_AppSetCursorImage(TSQ_App *app, const void *image, size_t size, uint32_t hot_x, uint32_t hot_y);

// Hotkeys.

enum TSQ_HotkeyScope : uint32_t {
    TSQ_HOTKEY_SCOPE_APP = 0,    // In the app's windows, in place of the key's events.
    TSQ_HOTKEY_SCOPE_GLOBAL = 1, // Whichever program has the focus; left and right modifiers count alike.
};

// Makes a combination raise TSQ_EVENT_HOTKEY with `id`; an id of 0 removes it. The lock bits of `mods` are ignored.
void TSQ_AppSetHotkey(TSQ_App *app, TSQ_HotkeyScope scope, TSQ_Mod mods, TSQ_Key key, uint32_t id);
void TSQ_AppRemoveHotkeys(TSQ_App *app, TSQ_HotkeyScope scope);

// Disabled global hotkeys stay registered but raise no event.
void TSQ_AppEnableGlobalHotkeys(TSQ_App *app, bool enable);

// Writes a text such as "Ctrl+Shift+A", leaving out the parts that do not fit. Any thread.
void TSQ_HotkeyToString(TSQ_Mod mods, TSQ_Key key, char *str, size_t size);

// The tray icon.

struct TSQ_MenuItem {
    bool (*checked)(void *opaque); // May be null. Asked with the app's opaque each time the menu opens.
    const char *label;             // Empty for a separator.
    uint32_t id;                   // Reported in TSQ_EVENT_TRAY.
};

// Copies the items. A click on the icon activates window 0.
void TSQ_AppSetTray(TSQ_App *app, const char *tooltip, const TSQ_MenuItem *items, uint32_t count);

// Shows a balloon at the tray icon. Either text may be null.
void TSQ_AppSendNotification(TSQ_App *app, const char *title, const char *text);

// The clipboard. Any thread.

// A new text that the caller frees, or null when the clipboard holds none.
char *TSQ_AppGetClipboard(TSQ_App *app);

// Raises no TSQ_EVENT_CLIPBOARD.
void TSQ_AppSetClipboard(TSQ_App *app, const char *text);

// Keeps the display on until the calling thread, which may be any, says otherwise or ends.
void TSQ_AppStayAwake(TSQ_App *app, bool enable);

// These need no app and may be called on any thread.

// The loop of a thread that has no app: calls `func` until it gives false.
void TSQ_RunWhile(TSQ_AppFunc func, void *opaque);

// The id under which the shell groups the process's windows and notifications.
void TSQ_SetAppID(const char *id);

// Returns once the user has closed the box.
[[gnu::format(gnu_printf, 2, 3)]] void TSQ_MessageBox(const char *title, const char *fmt, ...);

// Asks a question that the user answers with Yes or No; No is the default, and so is closing the box.
bool TSQ_MessageBoxAsk(const char *title, const char *text);

// Cuts the middle out of RGBA pixels of `*width` by `*height`: the target's size from a larger picture, the target's
// aspect from a smaller one. Gives new pixels that the caller frees, and their size; null when nothing is to be cut.
void *TSQ_CropImage(const void *rgba, uint32_t target_width, uint32_t target_height, uint32_t *width, uint32_t *height);
