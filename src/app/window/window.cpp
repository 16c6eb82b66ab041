#include "app/window/window.h"

#include "app/state.h"
#include "app/window/thread.h"
#include "core/window_placement.h"
#include "tesqua/text.h"

namespace {

constexpr TSQ_Size DEFAULT_SIZE{1287, 780};
constexpr TSQ_Size MINIMUM_SIZE{640, 480};
constexpr float DEFAULT_HEIGHT_SHARE = 0.85f;
constexpr int32_t CASCADE_STEP = 30;

TSQ_Frame initial_frame(const AppState &state, uint8_t index)
{
    TSQ_Frame frame = config_window_load(state.data_folder, index);
    if (frame.width != 0)
        return frame;
    int32_t offset = CASCADE_STEP * index;
    return TSQ_MakeDefaultFrame(offset, offset, DEFAULT_SIZE.width, DEFAULT_SIZE.height, DEFAULT_HEIGHT_SHARE);
}

} // namespace

void window_push_event(ClientWindow &window, const WindowEvent &event)
{
    queue_push(window.events, event);
}

void window_push_notice(ClientWindow &window, NoticeKind kind, uint32_t duration_ms, std::string_view title,
                        std::string_view text)
{
    WindowEventNotice notice{.kind = kind, .duration_ms = duration_ms};
    copy_text(notice.title, title);
    copy_text(notice.text, text);
    window_push_event(window, notice);
}

void app_post_command(ClientWindow &window, const AppCommand &command)
{
    queue_push(window.commands, command);
}

bool client_window_create(AppState &state, uint8_t index, bool hidden)
{
    TSQ_Frame frame = initial_frame(state, index);
    if (index == MAIN_WINDOW)
        frame.state = (frame.state & ~TSQ_FRAME_FULLSCREEN) | (hidden ? TSQ_FRAME_HIDDEN : 0);

    std::string title = index == MAIN_WINDOW ? "Morvek" : format_text("Morvek - Screen %d", index + 1);
    TSQ_Window id = TSQ_WindowCreate(state.app, title.c_str(), &frame, index);
    if (id != index) {
        TSQ_WindowDestroy(state.app, id);
        return false;
    }
    TSQ_WindowSetMinSize(state.app, id, MINIMUM_SIZE.width, MINIMUM_SIZE.height);
    return true;
}

void client_window_start(AppState &state, uint8_t index)
{
    ClientWindow &window = state.windows[index];
    window.running = true;
    window.thread = Thread{[&state, index] { client_window_thread(state, index); }};
}

void client_window_save_placement(AppState &state, uint8_t index)
{
    TSQ_Frame frame = TSQ_WindowGetFrame(state.app, index);
    if (frame.width != 0)
        config_window_save(state.data_folder, index, frame);
}

void client_window_open(AppState &state, uint8_t index)
{
    if (TSQ_WindowExists(state.app, index)) {
        TSQ_WindowActivate(state.app, index, true);
    } else if (client_window_create(state, index)) {
        MorvekClientEnableStream(state.client, index, true);
        client_window_start(state, index);
        state.used.screens[index] = true;
    }
}

void client_window_close(AppState &state, uint8_t index)
{
    ClientWindow &window = state.windows[index];
    if (window.thread.joinable()) {
        window.running = false;
        window.thread.join();
        MorvekClientEnableStream(state.client, index, false);
    }
    client_window_save_placement(state, index);
    TSQ_WindowDestroy(state.app, index);
}
