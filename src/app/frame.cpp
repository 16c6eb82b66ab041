#include "app/frame.h"

#include "app/pen.h"
#include "app/state.h"
#include "core/config.h"

#include <algorithm>

namespace {

constexpr uint32_t VISIBLE_WAIT_MS = 1;
constexpr uint32_t HIDDEN_WAIT_MS = 100;
constexpr double SAMPLE_PERIOD_MS = 1'000;

void follow_second_instance(AppState &state)
{
    std::optional<std::string> link = state.second_instance ? state.second_instance->take_link() : std::nullopt;
    if (!link)
        return;
    if (link->find("app_silent=") == std::string::npos)
        TSQ_AppActivate(state.app, true);
    if (link->find("peer_id=") != std::string::npos) {
        config_apply_link(*link);
        window_push_event(state.windows[MAIN_WINDOW], WindowEventConnect{});
    }
}

uint32_t loop_wait_ms(const AppState &state)
{
    if (state.connected())
        return static_cast<uint32_t>(config_get_int(ConfigLayer::Effective, "client_poll"));
    return TSQ_WindowIsVisible(state.app, MAIN_WINDOW) ? VISIBLE_WAIT_MS : HIDDEN_WAIT_MS;
}

void note_use(SessionUse &used, const MorvekClientStatus &status)
{
    used.microphone = used.microphone || status.microphone_active;
    for (const ClientStreamInfo &stream : status.streams) {
        used.h265 = used.h265 || stream.h265;
        used.yuv444 = used.yuv444 || stream.yuv444;
        used.ten_bit = used.ten_bit || stream.ten_bit;
    }
}

void sample_session(AppState &state)
{
    if (ms_since(state.last_sample) < SAMPLE_PERIOD_MS)
        return;
    state.last_sample = TSQ_GetTime();
    if (state.connected())
        note_use(state.used, state.connection.get().status);
    metrics_tick(state.metrics);
}

} // namespace

bool app_frame(void *opaque)
{
    auto &state = *static_cast<AppState *>(opaque);
    app_drain_commands(state);
    app_window_status(state);
    app_client_events(state);
    app_follow_pen(state);
    app_host_notices(state);
    app_webview_status(state);
    telemetry_poll(state);
    follow_second_instance(state);
    TSQ_AppSetTimeout(state.app, loop_wait_ms(state));
    sample_session(state);

    int32_t none = EXIT_CODE_DONE;
    state.exit_code.compare_exchange_strong(none, state.update.exit_code);
    state.playback.stop = state.ending();
    return state.playback.running ||
           std::ranges::any_of(state.windows, [](const ClientWindow &window) { return window.running.load(); });
}
