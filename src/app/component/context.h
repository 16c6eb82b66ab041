// What the user interface sees of the application, and how it asks for what it cannot do itself.
#pragma once

#include "client/status.h"
#include "core/hotkeys.h"
#include "core/snapshots.h"

#include <span>
#include <string_view>
#include <variant>

struct GamepadMapTable;
struct HostingContext;
struct MorvekInstance;
struct SignalClient;

// Window 0 is the main window; the others show a host's further screens. A window's index is its video stream's.
constexpr uint8_t WINDOW_COUNT = VIDEO_STREAM_COUNT;

constexpr int32_t HOST_OS_MACOS = 2;

// What the signed-in account may use. All false while nobody is signed in.
struct FeatureSet {
    bool account_known = false;
    bool gateway = false;
    bool team = false;
    bool team_or_privileged = false;
    bool privileged = false;
    bool ten_bit_color = false;
    bool web_ui = false;
    bool mic_passthrough = false;
};

// One of the connected host's displays.
struct HostDisplay {
    char name[256];
    char adapter_name[256];
    char id[128];
};

struct UiScreenRequest {
    uint8_t screen;
    bool open;
};

// Each with the argument that it takes.
enum UiCallbackCode : int32_t {
    UI_CB_CHAT_SEND = 1,      // text
    UI_CB_CLIPBOARD_COPY = 2, // text
    UI_CB_HOTKEYS_APPLY = 3,  // bool: also save
    UI_CB_HOTKEYS_RESET = 5,
    UI_CB_DISCONNECT = 6,
    UI_CB_WINDOW_MODE = 7,
    UI_CB_QUIT = 8,
    UI_CB_RESTART = 9,
    UI_CB_TEXT_INPUT_ON = 10,
    UI_CB_TEXT_INPUT_OFF = 11,
    UI_CB_SOUND_TOGGLE = 12,
    UI_CB_SETTINGS_SAVE = 13,
    UI_CB_SETTINGS_APPLY = 14,
    UI_CB_SCREEN = 15, // UiScreenRequest
    UI_CB_STREAMS_REFRESH = 16,
    UI_CB_STREAM_SETTINGS = 17, // MorvekHostConfig
    UI_CB_KICK_GUEST = 18,      // MorvekGuest
    UI_CB_CTRL_ALT_DEL = 20,
    UI_CB_OPEN_URL = 21, // text
    UI_CB_FEATURES = 22, // FeatureSet
    UI_CB_HOTKEYS_OFF = 23,
};

using UiArgument =
    std::variant<std::monostate, bool, std::string_view, UiScreenRequest, MorvekHostConfig, MorvekGuest, FeatureSet>;

// Runs on the calling window's thread.
using UiCallback = void (*)(void *data, UiCallbackCode code, const UiArgument &argument);

// Built anew by a window's thread before each of its frames, and valid for that frame.
struct UiContext {
    MorvekInstance *client;
    HostingContext *hosting; // Null where this computer cannot host.
    SignalClient *signaling; // In the client role.
    UiCallback callback;
    void *callback_data;
    const char *data_folder;
    char host_watermark[256];
    bool connected; // Also when the application was started for one given session.
    bool overlay_enabled;
    bool windowed;
    bool windows_running[WINDOW_COUNT];
    bool sound_muted;
    bool foreground;
    uint16_t client_port;
    uint8_t window_index;
    const MorvekHostConfig *host_settings;
    int32_t host_os;
    std::span<const HostDisplay> host_displays;
    MorvekClientStatus client_status;
    GamepadMapTable *gamepad_maps;
    HotkeyTable *hotkeys; // A change takes effect with UI_CB_HOTKEYS_APPLY.
    FeatureSet features;

    void request(UiCallbackCode code, const UiArgument &argument = {}) const
    {
        callback(callback_data, code, argument);
    }

    void open_url(std::string_view url) const { request(UI_CB_OPEN_URL, url); }
};
