// Everything that one run of the application holds. The stages of app_main() fill and empty it on the main thread.
//
// What is atomic, or locks itself, may be used from any thread. The services are set before the first window thread
// starts and stay until the last has ended. All else belongs to the main thread.
#pragma once

#include "app/published.h"
#include "app/second_instance.h"
#include "app/telemetry/telemetry.h"
#include "app/update/library.h"
#include "app/update/programs.h"
#include "app/web/web_ui.h"
#include "app/window/window.h"
#include "client/gamepad_map.h"
#include "client/pad_audio.h"
#include "client/playback.h"
#include "client/wintab.h"
#include "core/entry.h"
#include "session/client.h"
#include "session/metrics.h"
#include "session/sdk.h"
#include "session/signal.h"
#include "tesqua/app.h"
#include "tesqua/time.h"
#include "transport/upnp.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>

constexpr uint8_t MAIN_WINDOW = 0;

// The connection to a host, as the windows show it.
struct ConnectionView {
    MorvekClientStatus status;
    char watermark[256];
};

// What the current connection has made use of, for its report.
struct SessionUse {
    std::atomic<bool> screens[WINDOW_COUNT];
    std::atomic<bool> h265, yuv444, ten_bit, pen, gamepad_report, microphone;
};

struct AppState {
    char **argv;
    const char *data_folder;
    const char *library_hash;
    int32_t loader_version;
    int32_t service_version = -1;
    bool started_with_session = false; // The settings named one, and the application ends with its connection.
    bool console_open = false;
    bool ended_in_foreground = false;
    std::string device_id;
    std::string channel;

    std::atomic<bool> running = true;
    std::atomic<int32_t> exit_code = EXIT_CODE_DONE;

    Unique<TSQ_App *, TSQ_AppDestroy> app;
    std::array<ClientWindow, WINDOW_COUNT> windows;
    HotkeyTable hotkeys; // Also edited by the main window's settings page, which then asks to register them.
    GamepadMapTable gamepad_map_table;
    Wintab wintab;
    std::atomic<FeatureSet> features;
    std::unique_ptr<SecondInstanceListener> second_instance;
    std::unique_ptr<WebUi> web_ui; // Null while the native interface runs.

    UpdateState update;
    ServiceUpdaterJob service_updater;

    // Held by the crash handler's farewell, which uses the client, its metrics, hosting and signaling, and by the main
    // thread as it destroys them.
    Mutex farewell_lock;
    UniqueInstance client;
    UniqueSignalClient signaling;
    Unique<HostingContext *, hosting_destroy> hosting;
    uint16_t client_port = 0;
    Upnp upnp;

    ClientPlayback playback;
    Thread playback_thread;
    PadSpeakers pad_speakers;

    std::atomic<int32_t> client_status = CLIENT_IDLE;
    Published<ConnectionView> connection;
    SessionUse used;
    UniqueMetricsRecorder metrics;
    TSQ_Time last_sample = 0;
    uint16_t last_pad_vendor = 0;
    uint16_t last_pad_product = 0;
    Telemetry telemetry;

    bool connected() const { return client_status == CLIENT_CONNECTED; }
    bool ending() const { return !running || exit_code != EXIT_CODE_DONE; }
};

// Sets the clipboard without hosting sending the text on to its guests. Any thread.
inline void app_set_clipboard(AppState &state, const char *text)
{
    TSQ_AppSetClipboard(state.app, text);
    if (state.hosting)
        hosting_note_clipboard(*state.hosting);
}
