// One frame of a window. Without a connection it is the interface alone, drawn only when that changed. With one, the
// thread waits for the newest picture and draws the interface over it, so the video sets the pace.
#include "app/component/hotkey_text.h"
#include "app/window/thread.h"
#include "core/config.h"
#include "operator.h"
#include "tesqua/text.h"

namespace {

constexpr TSQ_Size SMALLEST_REQUEST{1024, 768};
constexpr TSQ_Size LARGEST_REQUEST{3840, 2160};

// An event can take the interface a few frames to show. After those, only its timers and requests are waited for.
constexpr uint32_t SETTLING_FRAMES = 4;
constexpr int32_t SETTLING_WAIT_MS = 1;
constexpr int32_t IDLE_VISIBLE_MS = 50;
constexpr int32_t IDLE_HIDDEN_MS = 100;

constexpr int32_t PICTURE_WAIT_MS = 100;
constexpr int32_t PICTURE_WAIT_WITH_UI_MS = 20;

constexpr double UNTIL_CLEARED_MS = INT32_MAX;
constexpr double NO_444_NOTICE_MS = 5'000;

// By FrameFormat and FrameRotation.
constexpr TSQ_ColorFormat COLOR_FORMATS[] = {TSQ_COLOR_FORMAT_NONE, TSQ_COLOR_FORMAT_AYUV,   TSQ_COLOR_FORMAT_Y410,
                                             TSQ_COLOR_FORMAT_Y416, TSQ_COLOR_FORMAT_NV12,   TSQ_COLOR_FORMAT_I420,
                                             TSQ_COLOR_FORMAT_P016, TSQ_COLOR_FORMAT_I420_16};
constexpr TSQ_Rotation ROTATIONS[] = {TSQ_ROTATION_NONE, TSQ_ROTATION_NONE, TSQ_ROTATION_90, TSQ_ROTATION_180,
                                      TSQ_ROTATION_270};

// The stream is asked for in the size of the window's monitor.
void request_resolution(const WindowThread &thread)
{
    TSQ_Size size = TSQ_WindowGetScreenSize(thread.state.app, thread.index);
    if (size.width < SMALLEST_REQUEST.width || size.width > LARGEST_REQUEST.width ||
        size.height < SMALLEST_REQUEST.height || size.height > LARGEST_REQUEST.height)
        size = LARGEST_REQUEST;

    auto width = static_cast<int32_t>(size.width), height = static_cast<int32_t>(size.height);
    if (config_get_int(ConfigLayer::Effective, "client_resolution_x", thread.index) != width ||
        config_get_int(ConfigLayer::Effective, "client_resolution_y", thread.index) != height) {
        config_set_int(ConfigLayer::Link, "client_resolution_x", thread.index, width);
        config_set_int(ConfigLayer::Link, "client_resolution_y", thread.index, height);
    }
}

UiFrame run_ui(WindowThread &thread, const UiContext &context, TSQ_Size size)
{
    UiFrame frame = imgui_frame(*thread.glue, size.width, size.height, *thread.ui, context);
    std::lock_guard lock{thread.window.overlay_lock};
    thread.window.overlay = frame.overlay;
    return frame;
}

void present(WindowThread &thread, const UiFrame &frame, bool clear)
{
    frame.draw_data->clear = clear;
    TSQ_WindowDrawUI(thread.state.app, thread.index, frame.draw_data);
    TSQ_WindowPresent(thread.state.app, thread.index);
}

// While the overlay is open, the keyboard and the mouse are its own and the host sees none of them.
void hand_over_input(WindowThread &thread, bool ui_active)
{
    if (thread.window.ui_active.exchange(ui_active) == ui_active)
        return;
    TSQ_App *app = thread.state.app;
    if (ui_active) {
        TSQ_AppSetInputMode(app, TSQ_INPUT_MODE_CONTROLLER);
        client_input_reset(thread.state.client);
        TSQ_AppShowCursor(app, true);
    }
    TSQ_AppSetCursor(app, ui_active ? TSQ_CURSOR_ARROW : TSQ_CURSOR_DEFAULT);
}

// Any event ends the wait.
void rest(WindowThread &thread, bool visible)
{
    bool settling = thread.quiet_frames++ < SETTLING_FRAMES;
    int32_t wait = !visible ? IDLE_HIDDEN_MS : settling ? SETTLING_WAIT_MS : IDLE_VISIBLE_MS;
    void *event = nullptr;
    if (TSQ_QueueGetOutputBuffer(thread.window.events, wait, &event, nullptr))
        thread.quiet_frames = 0;
}

void ui_only_frame(WindowThread &thread, TSQ_Size size, bool new_textures)
{
    client_window_events(thread);
    UiFrame frame = run_ui(thread, ui_context_build(thread), size);

    bool visible = TSQ_WindowIsVisible(thread.state.app, thread.index);
    if (frame.changed || frame.input_waiting)
        thread.quiet_frames = 0;
    if (visible && (!thread.was_visible || frame.changed || new_textures))
        present(thread, frame, true);
    else
        rest(thread, visible);
    thread.was_visible = visible;
}

void draw_picture(const DecodedFrame &frame, void *opaque)
{
    auto &thread = *static_cast<WindowThread *>(opaque);
    const FrameHeader &header = frame.header;
    thread.picture = {
        .format = COLOR_FORMATS[static_cast<size_t>(header.format)],
        .rotation = ROTATIONS[static_cast<size_t>(header.rotation)],
        .chroma = static_cast<TSQ_Chroma>(header.chroma),
        .filter = static_cast<TSQ_Filter>(config_get_int(ConfigLayer::Effective, "app_filter")),
        .full_range = header.full_range,
        .low_ten_bits = header.ten_bit,
        .pitch = header.pitch,
        .rows = header.rows,
        .crop_width = header.width,
        .crop_height = header.height,
    };
    thread.clear_background = false;
    TSQ_WindowDrawQuad(thread.state.app, thread.index, frame.planes, &thread.picture);
}

void notice_slow_network(WindowThread &thread, bool stalled)
{
    if (std::exchange(thread.slow_network_shown, stalled) == stalled)
        return;
    if (!stalled)
        return notice_clear(*thread.ui);

    std::string hotkey = hotkey_text_format(thread.state.hotkeys[HOTKEY_DISCONNECT]);
    notice_show(*thread.ui, {.kind = NoticeKind::Error,
                             .duration_ms = UNTIL_CLEARED_MS,
                             .title = "Your network seems to be slow. Please stand by...",
                             .text = format_text("You can press %s to disconnect right now.", hotkey.c_str())});
}

void notice_no_444(WindowThread &thread)
{
    if (std::exchange(thread.no_444_shown, true))
        return;
    notice_show(*thread.ui, {.kind = NoticeKind::Error,
                             .duration_ms = NO_444_NOTICE_MS,
                             .title = "No 4:4:4 decoder found",
                             .text = "In order to use 4:4:4 on this computer you will need to download FFmpeg,"
                                     "check the support article for more details.",
                             .button = "Support article",
                             .link = "https://" MORVEK_SUPPORT_HOST "/articles/444-decoding"});
}

void client_window_render(WindowThread &thread, TSQ_Size size, float scale)
{
    AppState &state = thread.state;
    MorvekClientSetDimensions(state.client, thread.index, size.width, size.height, scale);

    int32_t wait = thread.window.ui_active ? PICTURE_WAIT_WITH_UI_MS : PICTURE_WAIT_MS;
    if (!MorvekClientPollFrame(state.client, thread.index, wait, draw_picture, &thread)) {
        thread.picture.format = TSQ_COLOR_FORMAT_NONE;
        TSQ_WindowDrawQuad(state.app, thread.index, nullptr, &thread.picture);
    }

    client_window_events(thread);
    UiContext context = ui_context_build(thread);
    notice_slow_network(thread, context.client_status.stalled);
    if (context.client_status.refused_444[thread.index])
        notice_no_444(thread);

    UiFrame frame = run_ui(thread, context, size);
    hand_over_input(thread, frame.active);
    present(thread, frame, thread.clear_background);

    // What is on screen now is no frame of the interface alone, so the next of those is drawn whether it changed or
    // not.
    thread.was_visible = false;
}

} // namespace

void client_window_frame(WindowThread &thread)
{
    TSQ_App *app = thread.state.app;
    request_resolution(thread);

    TSQ_Size size = TSQ_WindowGetSize(app, thread.index);
    float scale = TSQ_WindowGetScale(app, thread.index);
    bool new_textures = ui_textures_update(*thread.glue, app, thread.index, scale);

    if (thread.state.connected())
        client_window_render(thread, size, scale);
    else
        ui_only_frame(thread, size, new_textures);
}
