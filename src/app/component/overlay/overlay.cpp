#include "app/component/overlay/overlay.h"

#include "app/component/current.h"
#include "app/component/glue/glue.h"
#include "app/component/hotkey_text.h"
#include "app/component/overlay/chat.h"
#include "app/component/overlay/menu.h"
#include "app/component/overlay/warnings.h"
#include "app/component/state.h"
#include "core/config.h"
#include "embedded/artwork.h"
#include "session/client.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double HINT_MS = 5'000;
constexpr double VIDEO_PATIENCE_MS = 20'000;

struct WaitingText {
    const char *title;
    const char *line;
    const char *detail = "";
};

// Shades the window and writes in its middle. It makes no child frame, which would come between the pointer and the
// rest of the overlay.
void waiting_screen(const WaitingText &text, bool with_picture)
{
    ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::GetWindowDrawList()->AddRectFilled({0, 0}, display, COLOR_SHADE);

    float picture = px(220), height = px(90) + (with_picture ? picture + px(20) : 0);
    ImGui::SetCursorPos({0, std::max(0.f, std::floor((display.y - height) / 2))});
    if (with_picture) {
        ui_align_center(picture);
        ui_image(ui_image_get(ARTWORK_HOST_BUSY), {picture, picture});
        ui_space(px(20));
    }
    ui_text_centered(text.title, Font::Regular28);
    ui_space(px(8));
    ui_text_centered(text.line, Font::Regular24);
    ui_space(px(14));
    ui_text_centered(text.detail, Font::Regular20, COLOR_TEXT_DIM);
}

void overlay_busy_screen()
{
    waiting_screen({"The host is doing something else right now.", "Please wait a moment!",
                    "They may need to approve your connection or add their game to Approved Apps in Settings."},
                   true);
}

void overlay_no_video_screen(const OverlayState &overlay)
{
    if (ms_since(overlay.reset_time) <= VIDEO_PATIENCE_MS)
        waiting_screen({"Morvek is getting things ready for you.", "Please wait a moment..."}, false);
    else
        waiting_screen({"It looks like something went wrong.", "The host isn't sending any video data.",
                        "Check the host's logs for more information."},
                       false);
}

void open_next_screen(const UiContext &context)
{
    for (uint8_t screen = 1; screen < std::min<size_t>(WINDOW_COUNT, context.host_displays.size()); screen++)
        if (!context.windows_running[screen])
            return context.request(UI_CB_SCREEN, UiScreenRequest{screen, true});
}

void show_next_display(const UiContext &context)
{
    std::span<const HostDisplay> displays = context.host_displays;
    MorvekHostConfig settings = *context.host_settings;
    auto &output = settings.video[context.window_index].output;

    // Left to itself, the host shows its first display.
    std::string_view shown = output;
    size_t next = shown == "none" ? 1 : 0;
    for (size_t i = 0; i < displays.size(); i++)
        if (shown == displays[i].id)
            next = i + 1;

    copy_text(output, displays[next < displays.size() ? next : 0].id);
    context.request(UI_CB_STREAM_SETTINGS, settings);
}

void take_hotkeys(OverlayState &overlay, const UiContext &context)
{
    const auto &fired = current_glue().input.hotkeys;
    if (fired[HOTKEY_CHAT])
        overlay.chat.open();
    if (fired[HOTKEY_SAS])
        context.request(UI_CB_CTRL_ALT_DEL);
    if (fired[HOTKEY_SCREEN] && overlay_may_add_screens(context))
        open_next_screen(context);
    if (fired[HOTKEY_DISPLAY] && !context.host_displays.empty())
        show_next_display(context);
    if (fired[HOTKEY_MENU])
        overlay.button_shown = true;
}

// In the upper or lower left corner of the video.
void overlay_letterbox_text(const std::string &text, const ClientStreamInfo &video, bool top)
{
    ImVec2 display = ImGui::GetIO().DisplaySize;
    if (video.width == 0 || video.height == 0)
        return;

    float ratio = static_cast<float>(video.width) / static_cast<float>(video.height);
    ImVec2 margin{px(20) + std::max(0.f, (display.x - display.y * ratio) / 2),
                  px(20) + std::max(0.f, (display.y - display.x / ratio) / 2)};
    float y = top ? margin.y : display.y - margin.y - ui_text_size(text, Font::Regular20).y;
    ui_draw_text({margin.x, y}, text, Font::Regular20, with_alpha(COLOR_TEXT, 77));
}

void watermark(const UiContext &context, const char *text, bool top)
{
    const MorvekClientStatus &status = context.client_status;
    if (*text)
        overlay_letterbox_text(format_text("%s\n%s#%u", text, status.self.name, status.self.user_id),
                               status.streams[context.window_index], top);
}

} // namespace

void overlay_init(UiState &state, const UiContext &context)
{
    auto fraction = [&](IntKey key) {
        return static_cast<float>(config_get_int(ConfigLayer::Effective, key, context.window_index) /
                                  OVERLAY_BUTTON_STEPS);
    };
    OverlayState &overlay = state.overlay;
    overlay.reset_time = TSQ_GetTime();
    overlay.button_shown = context.overlay_enabled;
    overlay.button = {fraction("client_overlay_button_x"), fraction("client_overlay_button_y")};
    overlay.decoders = decoder_probe();

    if (context.hotkeys && !notice_showing(state))
        notice_show(state,
                    {NoticeKind::Information, HINT_MS, "Press the overlay button to disconnect or for more options.",
                     format_text("Access the menu at any time by pressing %s.",
                                 hotkey_text_format((*context.hotkeys)[HOTKEY_MENU]).c_str())});
}

bool overlay_frame(UiState &state, const UiContext &context)
{
    OverlayState &overlay = state.overlay;
    const ClientStreamInfo &stream = context.client_status.streams[context.window_index];
    if (stream.width != 0 && stream.height != 0)
        overlay.no_video_yet = false;

    bool wants_input = overlay.host_paused || MorvekClientGetStatus(context.client, nullptr) == CLIENT_CONNECTING;
    if (wants_input)
        overlay_busy_screen();
    else if (overlay.no_video_yet)
        overlay_no_video_screen(overlay);

    take_hotkeys(overlay, context);
    wants_input |= overlay_chat_box(state, context);
    if (overlay.button_shown)
        wants_input |= overlay_button(state, context);
    if (config_get_bool(ConfigLayer::Effective, "client_overlay_warnings"))
        overlay_warnings(overlay, context, overlay.button_shown ? 1 : 0);

    watermark(context, config_get_string(ConfigLayer::Effective, "app_watermark").c_str(), true);
    watermark(context, context.host_watermark, false);
    return wants_input;
}

void overlay_set_paused(UiState &state, bool paused)
{
    state.overlay.host_paused = paused;
}

bool overlay_may_add_screens(const UiContext &context)
{
    return context.features.team_or_privileged || context.client_status.self.owner;
}

int32_t overlay_stream_fps(const UiContext &context)
{
    int32_t fps = context.host_settings->video[context.window_index].fps;
    return fps != 0 ? fps : DEFAULT_FPS;
}
