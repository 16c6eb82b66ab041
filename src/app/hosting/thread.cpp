// The hosting thread: ten passes a second over the current run.

#include "app/hosting/clipboard.h"
#include "app/hosting/context.h"
#include "core/log.h"
#include "core/status.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr int32_t PASS_INTERVAL_MS = 100;
constexpr uint32_t SETTLING_PASSES = 100; // With guests, before anybody is measured or found idle.

void share_clipboard(HostingRun &run, const std::vector<MorvekGuest> &guests)
{
    HostingContext &context = run.context;
    uint32_t sequence = clipboard_sequence();

    if (context.clipboard_share && sequence != context.clipboard_seq && clipboard_has_text()) {
        std::optional<std::string> text = clipboard_read_text();
        if (!text)
            return;
        for (const MorvekGuest &guest : guests)
            if (guest.owner)
                hosting_send(run, guest, UserDataId::Clipboard, *text);
    }
    context.clipboard_seq = sequence;
}

void host_broadcast_display_status(HostingRun &run, DisplayStatus status)
{
    host_broadcast_user_data(run, UserDataId::DisplayStatus, std::to_string(static_cast<uint32_t>(status)));
}

void host_broadcast_stream_state(HostingRun &run, EncoderState state, uint32_t stream)
{
    host_broadcast_user_data(run, UserDataId::EncoderState,
                             std::to_string((stream << 8) + static_cast<uint32_t>(state)));
}

void broadcast_status(HostingRun &run)
{
    HostPipelineStatus status = hosting_status(run).pipeline;
    TSQ_Time now = TSQ_GetTime();
    if (run.display_status.due(status.display == DisplayStatus::Normal, now))
        host_broadcast_display_status(run, status.display);

    for (uint32_t stream = 0; stream < VIDEO_STREAM_COUNT; stream++) {
        EncoderState state = status.encoders[stream];
        if (status.stream_guests[stream] > 0 && run.stream_states[stream].due(state == EncoderState::Hardware, now))
            host_broadcast_stream_state(run, state, stream);
    }
}

void kick_idle_guests(HostingRun &run, const std::vector<MorvekGuest> &guests)
{
    int64_t limit = int64_t{run.context.idle_kick_minutes} * 60;
    for (const MorvekGuest &guest : guests) {
        int64_t last_input = std::max({guest.last_key, guest.last_button, guest.last_gamepad, guest.last_pen});
        if (limit && std::time(nullptr) - last_input > limit)
            MorvekHostKickGuest(run.sdk, guest.id, MORVEK_END_IDLE);
    }
}

void serve_guests(HostingRun &run)
{
    host_process_events(run);

    std::vector<MorvekGuest> guests = hosting_connected_guests(run);
    if (guests.empty()) {
        hosting_note_clipboard(run.context);
        run.display_status = {};
        run.stream_states = {};
        return;
    }

    share_clipboard(run, guests);
    broadcast_status(run);
    if (++run.passes_with_guests > SETTLING_PASSES) {
        kick_idle_guests(run, guests);
        metrics_tick(run.metrics);
    }
}

bool restart_due(const HostingRun &run)
{
    return run.restart_pending && MorvekHostGetGuests(run.sdk, GUESTS_CONNECTED, nullptr) == 0;
}

// Gives whether the run has come to its end.
bool tend_run(HostingContext &context)
{
    std::shared_lock lock{context.hosting_lock};
    if (!context.run)
        return false;

    serve_guests(*context.run);
    return !hosting_status(*context.run).hosting || restart_due(*context.run);
}

// Looks again, since another thread may have had the lock in between.
void retire_run(HostingContext &context)
{
    std::lock_guard lock{context.hosting_lock};
    if (!context.run)
        return;

    bool restart = hosting_status(*context.run).hosting;
    if (restart && !restart_due(*context.run))
        return;

    // A guest is off the list before its leaving is reported; stopping waits for that.
    MorvekHostStop(context.run->sdk, MORVEK_END_HOST_RESTARTED);
    host_process_events(*context.run);
    if (restart) {
        app_log_event(LOG_TRACE, "Applying changes.");
        hosting_begin_run(context);
    } else {
        context.run.reset();
    }
}

} // namespace

void host_thread(HostingContext &context)
{
    while (!context.stop.wait(PASS_INTERVAL_MS))
        if (tend_run(context))
            retire_run(context);
}
