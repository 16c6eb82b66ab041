// The user interface without a window: screen_probe DATA_FOLDER [SESSION]
// Each line of input is a JSON command. After a few frames it is answered with the texts on screen and with what the
// interface has asked of the application.
#include "app/component/glue/glue.h"
#include "app/component/state.h"
#include "core/config.h"
#include "core/environment.h"
#include "drawn_text.h"
#include "session/sdk.h"
#include "session/signal.h"
#include "tesqua/file.h"

#include <iostream>

namespace {

constexpr int FRAMES_PER_STEP = 3;

struct Screen {
    std::string clipboard;
    std::vector<std::string> requests; // As JSON.
    UniqueInstance client;
    UniqueSignalClient signaling;
    HotkeyTable hotkeys;
    GamepadMapTable gamepad_maps;
    MorvekHostConfig host_settings;
    std::vector<HostDisplay> host_displays;
    std::optional<DriverStatus> drivers;
    bool staff = false;
    uint32_t width = 1280;
    uint32_t height = 720;

    UiContext context{};
    UniqueUiGlue glue;
    UniqueUiState state;
    UiFrame frame{};
};

std::string quoted(std::string_view text)
{
    return json_text(Json{TSQ_JSONStringCreate(std::string{text}.c_str())});
}

std::string json_list(const std::vector<std::string> &items)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : ",") + item;
    return "[" + text + "]";
}

std::string describe(const UiArgument &argument)
{
    if (auto *text = std::get_if<std::string_view>(&argument))
        return quoted(*text);
    if (auto *screen = std::get_if<UiScreenRequest>(&argument))
        return format_text("[%d,%d]", screen->screen, screen->open);
    if (auto *settings = std::get_if<MorvekHostConfig>(&argument)) {
        std::vector<std::string> streams;
        for (const MorvekHostVideoConfig &video : settings->video)
            streams.push_back(format_text(R"({"size":[%d,%d],"bitrate":%d,"output":%s,"full_fps":%d})",
                                          video.resolution_x, video.resolution_y, video.bitrate,
                                          quoted(video.output).c_str(), video.full_fps));
        return json_list(streams);
    }
    return "null";
}

void on_request(void *data, UiCallbackCode code, const UiArgument &argument)
{
    auto &screen = *static_cast<Screen *>(data);
    screen.requests.push_back(format_text("[%d,%s]", code, describe(argument).c_str()));
    if (code == UI_CB_SETTINGS_SAVE)
        config_save_json(screen.context.data_folder);
    else if (code == UI_CB_HOTKEYS_APPLY && std::get<bool>(argument))
        hotkey_save(screen.context.data_folder, screen.hotkeys);
    else if (code == UI_CB_FEATURES)
        screen.context.features = std::get<FeatureSet>(argument);
    else if (code == UI_CB_STREAM_SETTINGS)
        screen.host_settings = std::get<MorvekHostConfig>(argument);
}

void draw(Screen &screen)
{
    for (int i = 0; i < FRAMES_PER_STEP || screen.frame.input_waiting; i++) {
        if (screen.staff)
            screen.context.features.privileged = screen.context.features.web_ui = true;
        if (SettingsState &settings = screen.state->settings; screen.drivers) {
            settings.display_driver.installed = settings.usb_driver.installed = *screen.drivers;
            settings.driver_check.last_start = TSQ_GetTime();
            settings.process_loopback = true;
        }
        screen.frame = imgui_frame(*screen.glue, screen.width, screen.height, *screen.state, screen.context);
    }
}

void feed(Screen &screen, const TSQ_Event &event)
{
    const bool controller = event.type == TSQ_EVENT_CONTROLLER;
    imgui_feed_event(*screen.glue, event,
                     controller ? gpmap_apply(&screen.gamepad_maps, event.controller) : StandardPad{});
}

// A pad with the standard layout, of which at most one button is down.
TSQ_ControllerEvent pad_event(uint32_t id, int32_t button, int32_t left_x)
{
    TSQ_ControllerEvent pad{.type = TSQ_CONTROLLER_XINPUT,
                            .id = id,
                            .vendor_id = 0x045E,
                            .product_id = static_cast<uint16_t>(0x0200 + id),
                            .button_count = TSQ_STANDARD_BUTTONS,
                            .value_count = TSQ_STANDARD_VALUES};
    for (uint8_t axis = 0; axis < TSQ_STANDARD_VALUES; axis++)
        pad.values[axis] = axis < TSQ_AXIS_LEFT_TRIGGER ? TSQ_ControllerValue{TSQ_AXIS_USAGES[axis], 0, -32768, 32767}
                                                        : TSQ_ControllerValue{TSQ_AXIS_USAGES[axis], 0, 0, 255};
    pad.values[TSQ_AXIS_LEFT_X].data = static_cast<int16_t>(left_x);
    if (button >= 0)
        pad.buttons[button] = true;
    return pad;
}

void connect(Screen &screen, const TSQ_JSON *command)
{
    UiContext &context = screen.context;
    context.connected = true;
    context.host_os = json_int(command, "host_os").value_or(1);
    context.client_status.self.owner = json_bool(command, "owner").value_or(false);
    context.client_status.self.user_id = json_uint(command, "user_id").value_or(0);
    copy_text(context.client_status.self.name, json_string(command, "name").value_or("").c_str());
    copy_text(context.host_watermark, json_string(command, "watermark").value_or("").c_str());
    context.client_status.streams[0] = {"Software", screen.width, screen.height};
    const TSQ_JSON *names = TSQ_JSONObjectGetItem(command, "displays");
    screen.host_displays.resize(names ? TSQ_JSONArrayGetLength(names) : 0);
    for (uint32_t i = 0; i < screen.host_displays.size(); i++) {
        copy_text(screen.host_displays[i].name, TSQ_JSONGetStringPtr(TSQ_JSONArrayGetItem(names, i)));
        copy_text(screen.host_displays[i].id, std::to_string(i));
        copy_text(screen.host_settings.video[i].output, std::to_string(i));
    }
    context.host_displays = screen.host_displays;
}

void run(Screen &screen, const TSQ_JSON *command)
{
    const std::string name = json_string(command, "do").value_or("");
    const std::string text = json_string(command, "text").value_or("");
    const auto number = [&](const char *key) { return json_int(command, key).value_or(0); };
    const auto count = [&](const char *key) { return json_uint(command, key).value_or(0); };

    if (name == "move") {
        feed(screen, {.type = TSQ_EVENT_MOTION, .motion = {number("x"), number("y")}});
    } else if (name == "button") {
        feed(screen,
             {.type = TSQ_EVENT_BUTTON, .button = {TSQ_BUTTON_LEFT, number("x"), number("y"), !!count("down")}});
    } else if (name == "key") {
        for (bool pressed : {true, false})
            feed(screen,
                 {.type = TSQ_EVENT_KEY, .key = {static_cast<TSQ_Key>(count("key")), count("mods"), 0, pressed}});
    } else if (name == "type") {
        for (char c : text)
            feed(screen, {.type = TSQ_EVENT_TEXT, .text = {c}});
    } else if (name == "hotkey") {
        feed(screen, {.type = TSQ_EVENT_HOTKEY, .hotkey = count("id")});
    } else if (name == "pad" || name == "unplug") {
        feed(screen,
             {.type = name == "pad" ? TSQ_EVENT_CONTROLLER : TSQ_EVENT_DISCONNECT,
              .controller = pad_event(count("id"), json_int(command, "button").value_or(-1), number("left_x"))});
    } else if (name == "resize") {
        screen.width = count("width");
        screen.height = count("height");
    } else if (name == "connect") {
        connect(screen, command);
    } else if (name == "disconnect") {
        screen.context.connected = false;
    } else if (name == "chat") {
        overlay_chat_push(*screen.state, static_cast<ChatKind>(count("kind")), text, count("kind") == 0);
    } else if (name == "error") {
        notice_error_code(*screen.state, number("code"), "", text);
    } else if (name == "drivers") {
        screen.drivers = {true, count("major"), count("minor"), "Driver installed."};
    } else if (name == "staff") {
        screen.staff = true;
    } else if (name == "refetch") {
        screen.state->public_notices.downtime_fetch.timer.hurry();
        screen.state->friends.incoming_poll.hurry();
        ui_refresh_account(*screen.state);
    }
}

void answer(Screen &screen, const TextReader &reader)
{
    ImGui::SetCurrentContext(screen.glue->imgui);
    std::vector<std::string> texts;
    for (const TextRun &run : reader.read(*ImGui::GetDrawData()))
        texts.push_back(format_text("[%s,%.0f,%.0f,%.0f,%.0f]", quoted(run.text).c_str(), run.start.x, run.start.y,
                                    run.end.x, run.end.y));
    std::vector<std::string> claimed;
    for (const UiRect &rect : std::span{screen.frame.overlay.rects, screen.frame.overlay.count})
        claimed.push_back(format_text("[%d,%d,%d,%d]", rect.x, rect.y, rect.w, rect.h));
    std::cout << format_text(R"(={"texts":%s,"requests":%s,"clipboard":%s,"active":%d,"claimed":%s})",
                             json_list(texts).c_str(), json_list(std::exchange(screen.requests, {})).c_str(),
                             quoted(screen.clipboard).c_str(), screen.frame.active, json_list(claimed).c_str())
              << std::endl;
}

void start(Screen &screen, const char *folder)
{
    MorvekInit(nullptr, screen.client.put());
    signal_create(screen.signaling.put(), "client", config_ws_host().c_str(), 0, 0, "probe", {}, nullptr);
    screen.hotkeys = hotkey_load(folder);
    gpmap_load(screen.gamepad_maps, read_file(join_path(folder, "gpmap.txt").c_str()).value_or(""));
    screen.context = {.client = screen.client,
                      .signaling = screen.signaling,
                      .callback = on_request,
                      .callback_data = &screen,
                      .data_folder = folder,
                      .overlay_enabled = true,
                      .windowed = true,
                      .windows_running = {true},
                      .foreground = true,
                      .host_settings = &screen.host_settings,
                      .gamepad_maps = &screen.gamepad_maps,
                      .hotkeys = &screen.hotkeys};

    screen.glue.reset(ui_glue_create({[](void *text) { return static_cast<std::string *>(text)->c_str(); },
                                      [](void *to, const char *text) { *static_cast<std::string *>(to) = text; },
                                      &screen.clipboard}));
    ui_glue_build_fonts(*screen.glue, 1);
    screen.state.reset(ui_state_create(false));
    ui_startup_pickup(*screen.state, screen.context);
}

} // namespace

int main(int argc, char **argv)
{
    const char *folder = argv[1];
    config_create();
    config_load(folder, nullptr);
    api_set_device_id("probe");
    TSQ_HttpAsyncCreate(64);
    if (argc > 2)
        secure_write_session(folder, argv[2]);

    Screen screen;
    start(screen, folder);
    const TextReader reader{screen.glue->fonts};
    for (std::string line; std::getline(std::cin, line);) {
        run(screen, json_parse(line));
        draw(screen);
        answer(screen, reader);
    }
    // The program ends only after the requests that are still running.
    TSQ_HttpAsyncDestroy();
}
