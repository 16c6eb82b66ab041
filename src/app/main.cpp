// Start-up is the list of stages at the end of this file; shutdown undoes, in reverse, those that were started.
#include "app/main.h"

#include "app/crash.h"
#include "app/event.h"
#include "app/ffmpeg_deps.h"
#include "app/frame.h"
#include "app/hotkeys.h"
#include "app/pen.h"
#include "app/relaunch.h"
#include "app/signaling.h"
#include "app/state.h"
#include "app/tray.h"
#include "core/api.h"
#include "core/config.h"
#include "core/environment.h"
#include "core/os.h"
#include "core/process.h"
#include "core/proxy.h"
#include "core/run_at_login.h"
#include "core/secure.h"
#include "core/window_list.h"
#include "operator.h"
#include "tesqua/file.h"
#include "tesqua/hash.h"
#include "tesqua/http.h"
#include "tesqua/system.h"
#include "tesqua/text.h"

namespace {

constexpr uint32_t HTTP_SLOTS = 64;

constexpr int32_t RENDERER_D3D11 = 3;
constexpr int32_t RENDERER_VULKAN = 5;

constexpr uint16_t SERVER_PORT_BASE = 21'000;
constexpr uint16_t CLIENT_PORT_BASE = 30'000;
constexpr uint16_t PORT_SPREAD = 2'000;
constexpr uint8_t CLIENT_PORT_COUNT = 1;

// Unless one is set, a port follows from the computer's name, so that computers behind one gateway seldom share it.
uint16_t first_port(IntKey key, uint16_t base)
{
    auto port = static_cast<uint16_t>(config_get_int(ConfigLayer::Effective, key));
    return port != 0 ? port : base + TSQ_DJB2(TSQ_GetHostname()) % PORT_SPREAD;
}

bool start_settings(AppState &state)
{
    // Any web page can start the program with a link, which must not get the rights of a command line.
    const char *argument = state.argv[1];
    bool is_link = argument_is_link(argument);

    config_create();
    config_load(state.data_folder, is_link ? nullptr : argument);
    if (is_link)
        config_apply_link(argument);

    state.service_version = argument_version(state.argv, SERVICE_MARKER);
    state.started_with_session = !Secret{config_get_string(ConfigLayer::Effective, "session_id")}.empty();
    state.channel = config_get_string(ConfigLayer::Effective, "app_channel");
    return true;
}

void on_log_line(const LogEntry &entry, void *opaque)
{
    WindowEventLog event{};
    copy_text(event.line, entry.line);
    window_push_event(static_cast<AppState *>(opaque)->windows[MAIN_WINDOW], event);
}

bool start_log(AppState &state)
{
    log_attach(state.data_folder, on_log_line, &state);
    log_write(LOG_FORCED, "===== Morvek: Started =====");
    TSQ_Log("log", "Morvek %s[%s] (" MORVEK_BUILD ", Service: %d, Loader: %d)",
            config_get_string(ConfigLayer::Effective, "app_ui_channel").c_str(), state.channel.c_str(),
            state.service_version, state.loader_version);
    return true;
}

void stop_log(AppState &state)
{
    log_write(LOG_FORCED, format_text("===== Morvek: Shutdown with %d =====", state.exit_code.load()).c_str());
    log_detach();
}

bool start_first_run(AppState &state)
{
    if (config_get_int(ConfigLayer::Effective, "app_run_level") == 0) {
        if (!run_at_login_registered())
            run_at_login_toggle();
        config_set_int(ConfigLayer::User, "app_run_level", 0, 1);
        config_save_json(state.data_folder);
    }
    return true;
}

bool start_console(AppState &state)
{
    state.console_open = config_get_bool(ConfigLayer::Effective, "app_debug");
    if (state.console_open)
        TSQ_OpenConsole("Morvek Debug Console");
    return true;
}

void stop_console(AppState &state)
{
    if (state.console_open)
        TSQ_HideConsole();
}

bool start_proxy(AppState &)
{
    if (config_get_bool(ConfigLayer::Effective, "app_proxy"))
        proxy_resolve(config_get_string(ConfigLayer::Effective, "app_proxy_scheme").c_str(),
                      config_get_string(ConfigLayer::Effective, "app_proxy_address").c_str(),
                      config_get_string(ConfigLayer::Effective, "app_proxy_path").c_str(),
                      static_cast<uint16_t>(config_get_int(ConfigLayer::Effective, "app_proxy_port")));
    return true;
}

bool start_update_check(AppState &state)
{
    state.exit_code = updater_init(state.update, state.data_folder, state.library_hash, state.channel);
    state.channel = state.update.channel;
    if (state.update.fell_back)
        config_set_string(ConfigLayer::User, "app_channel", 0, state.channel);
    return state.exit_code == EXIT_CODE_DONE;
}

bool start_service_updater(AppState &state)
{
    supdater_start(state.service_updater, state.channel);
    return true;
}

bool start_arguments(AppState &state)
{
    arguments_drop_spent(state.argv);
    return true;
}

void stop_arguments(AppState &state)
{
    if (state.exit_code == EXIT_CODE_RELOAD && !state.ended_in_foreground)
        arguments_add_silent(state.argv);
}

bool start_second_instance(AppState &state)
{
    state.second_instance = SecondInstanceListener::create(state.data_folder);
    return true;
}

bool start_preferences(AppState &state)
{
    int32_t renderer = config_get_int(ConfigLayer::Effective, "client_renderer");
    if (renderer < RENDERER_D3D11 || renderer > RENDERER_VULKAN)
        config_set_int(ConfigLayer::User, "client_renderer", 0, RENDERER_D3D11);

    state.hotkeys = hotkey_load(state.data_folder);
    gpmap_load(state.gamepad_map_table, read_file(join_path(state.data_folder, "gpmap.txt").c_str()).value_or(""));
    log_set_filter(static_cast<LogLevel>(config_get_int(ConfigLayer::Effective, "app_log_level")));
    return true;
}

bool start_backend(AppState &state)
{
    state.device_id = secure_device_id(state.data_folder);
    api_set_device_id(state.device_id);
    TSQ_HttpAsyncCreate(HTTP_SLOTS);
    return true;
}

bool start_client(AppState &state)
{
    MorvekConfig network = config_get_network();
    MorvekInit(&network, state.client.put());
    state.metrics.reset(metrics_create(state.client, false));
    ffmpeg_deps_install(state.data_folder);

    state.client_port = first_port("network_client_start_port", CLIENT_PORT_BASE);
    if (config_get_bool(ConfigLayer::Effective, "network_upnp"))
        state.upnp = upnp_start(state.client_port, CLIENT_PORT_COUNT);
    return true;
}

void stop_client(AppState &state)
{
    state.upnp.reset();
    std::lock_guard lock{state.farewell_lock};
    state.metrics.reset();
    state.client.reset();
}

void stop_hosting(AppState &state)
{
    std::lock_guard lock{state.farewell_lock};
    state.hosting.reset();
}

bool start_hosting(AppState &state)
{
    if (!os_is_win8_or_later())
        return true;

    state.hosting.reset(hosting_create({state.device_id, static_cast<uint32_t>(state.loader_version),
                                        static_cast<uint32_t>(state.service_version), state.data_folder},
                                       telemetry_hosting_reporter(state)));
    hosting_set_channel(*state.hosting, state.channel);
    hosting_set_port(*state.hosting, first_port("network_server_start_port", SERVER_PORT_BASE),
                     config_get_bool(ConfigLayer::Effective, "network_upnp"));
    host_set_app_filter(*state.hosting, json_text(whitelist_load(state.data_folder)));
    return true;
}

// The crash handler's farewell uses signaling under the lock and does without it once it is gone, so a crash while it
// is destroyed still has its farewell.
void stop_signaling(AppState &state)
{
    UniqueSignalClient signaling;
    {
        std::lock_guard lock{state.farewell_lock};
        signaling = std::move(state.signaling);
    }
}

bool start_signaling(AppState &state)
{
    signal_create(state.signaling.put(), "client", config_ws_host().c_str(),
                  static_cast<uint32_t>(state.loader_version), static_cast<uint32_t>(state.service_version),
                  state.device_id.c_str(), client_signal_callbacks, &state);
    return true;
}

bool start_library_updater(AppState &state)
{
    updater_start(state.update, state.client, state.hosting);
    return true;
}

bool start_crash_handler(AppState &state)
{
    if (!config_get_bool(ConfigLayer::Effective, "app_no_crashhandler"))
        app_crash_handler_install(state);
    return true;
}

bool start_platform_app(AppState &state)
{
    TSQ_AppFlag flags = TSQ_APP_FLAG_HID_REPORTS;
    if (config_get_bool(ConfigLayer::Effective, "app_alt_fs"))
        flags |= TSQ_APP_FLAG_ALT_FULLSCREEN;
    if (config_get_bool(ConfigLayer::Effective, "app_hid_keyboard"))
        flags |= TSQ_APP_FLAG_HID_KEYBOARD;

    state.app.reset(TSQ_AppCreate(flags, app_frame, app_event, &state));
    if (state.app)
        TSQ_AppSetWndProc(state.app, app_hwnd_hook);
    else
        TSQ_MessageBox("App Failure",
                       "Morvek could not create the application.\nPlease contact us if this problem persists.");
    return state.app;
}

void stop_platform_app(AppState &state)
{
    TSQ_AppSetWndProc(state.app, nullptr);
    state.wintab.reset();
    state.app.reset();
}

bool start_main_window(AppState &state)
{
    if (!client_window_create(state, MAIN_WINDOW, config_get_bool(ConfigLayer::Effective, "app_silent"))) {
        TSQ_MessageBox("Window Failure",
                       "Morvek could not create the main window.\nPlease contact us if this problem persists.");
        return false;
    }
    app_tray_create(state);
    app_register_hotkeys(state, false);
    return true;
}

void stop_main_window(AppState &state)
{
    state.ended_in_foreground = TSQ_AppIsActive(state.app);
    client_window_save_placement(state, MAIN_WINDOW);
    if (state.connected())
        config_save_json(state.data_folder);
}

bool start_web_ui(AppState &state)
{
    web_ui_start(state);
    return true;
}

bool start_window_threads(AppState &state)
{
    client_window_start(state, MAIN_WINDOW);
    return true;
}

void stop_window_threads(AppState &state)
{
    state.running = false;
    for (uint8_t screen = MAIN_WINDOW + 1; screen < WINDOW_COUNT; screen++)
        client_window_close(state, screen);
    state.windows[MAIN_WINDOW].thread.join();
}

bool start_playback(AppState &state)
{
    ClientPlayback &playback = state.playback;
    playback.source = sdk_client_playback_source(state.client);
    playback.min_buffer_ms = config_get_int(ConfigLayer::Effective, "client_audio_min_buffer_ms");
    playback.max_buffer_ms = config_get_int(ConfigLayer::Effective, "client_audio_max_buffer_ms");
    playback.running = true;
    state.playback_thread = Thread{[&playback] { client_audio_play_thread(&playback); }};
    return true;
}

void stop_playback(AppState &state)
{
    state.playback.stop = true;
    state.playback_thread.join();
    state.pad_speakers.clear();
}

bool run_main_loop(AppState &state)
{
    telemetry_app_started(state);
    TSQ_AppRun(state.app);
    return true;
}

struct Stage {
    bool (*start)(AppState &state); // False ends the run, having undone its own work.
    void (*stop)(AppState &state);
};

constexpr Stage STAGES[] = {
    {start_settings},
    {start_log, stop_log},
    {start_first_run},
    {start_console, stop_console},
    {start_proxy},
    {start_update_check},
    {start_service_updater, [](AppState &state) { supdater_stop(state.service_updater); }},
    {start_arguments, stop_arguments},
    {start_second_instance, [](AppState &state) { state.second_instance.reset(); }},
    // A crash of any service below, while it starts, runs or stops, is reported.
    {start_crash_handler, [](AppState &) { app_crash_handler_remove(); }},
    {start_preferences},
    {start_backend, [](AppState &) { TSQ_HttpAsyncDestroy(); }},
    {start_client, stop_client},
    {start_hosting, stop_hosting},
    {start_signaling, stop_signaling},
    {start_library_updater, [](AppState &state) { updater_stop(state.update); }},
    {start_platform_app, stop_platform_app},
    {start_main_window, stop_main_window},
    {start_web_ui, web_ui_stop},
    {start_window_threads, stop_window_threads},
    {start_playback, stop_playback},
    {run_main_loop},
};

} // namespace

int32_t app_main(char **argv, const char *data_folder, const char *library_hash, int32_t loader_version)
{
    AppState state{argv, data_folder, library_hash, loader_version};

    size_t started = 0;
    while (started < std::size(STAGES) && STAGES[started].start(state))
        started++;
    while (started-- > 0)
        if (STAGES[started].stop)
            STAGES[started].stop(state);

    return state.exit_code == EXIT_CODE_RELOAD ? prepare_restart(argv) : state.exit_code.load();
}
