#include "app/hosting/hosting.h"

#include "app/hosting/clipboard.h"
#include "app/hosting/context.h"
#include "core/log.h"
#include "core/status.h"

#include <cstring>

namespace {

constexpr size_t EVENT_CAPACITY = 100;

// Whether the setting changed.
template <typename Setting>
bool store(HostingContext &context, Setting &setting, const Setting &value)
{
    std::lock_guard lock{context.hosting_lock};
    return std::exchange(setting, value) != value;
}

template <typename Setting>
void store_and_restart(HostingContext &context, Setting &setting, const Setting &value)
{
    std::lock_guard lock{context.hosting_lock};
    if (store(context, setting, value) && context.run)
        context.run->restart_pending = true;
}

// The pipeline reads these only when it is made.
bool needs_new_run(const MorvekHostConfig &before, const MorvekHostConfig &now)
{
    return now.audio_cancel != before.audio_cancel || now.gamepad_mode != before.gamepad_mode ||
           now.gamepad_type != before.gamepad_type || std::strcmp(now.audio_id, before.audio_id) != 0;
}

} // namespace

HostingContext *hosting_create(const HostingIdentity &identity, const HostingReporter &reporter)
{
    auto *context = new HostingContext;
    context->identity = identity;
    context->reporter = reporter;
    context->thread = Thread{[context] { host_thread(*context); }};
    return context;
}

void hosting_destroy(HostingContext **address)
{
    std::unique_ptr<HostingContext> context{address ? std::exchange(*address, nullptr) : nullptr};
    if (!context)
        return;

    context->stop.signal();
    context->thread.join();
    host_session_stop(*context, MORVEK_END_HOST_STOPPED);
}

bool hosting_push_event(HostingContext &context, HostingEvent event)
{
    std::lock_guard lock{context.events_lock};
    if (context.events.size() == EVENT_CAPACITY) {
        app_log_event(LOG_INFO, "hosting_push_event: Failed to push host event to queue");
        return false;
    }
    context.events.push_back(std::move(event));
    return true;
}

std::optional<HostingEvent> hosting_next_event(HostingContext &context)
{
    std::lock_guard lock{context.events_lock};
    if (context.events.empty())
        return std::nullopt;

    HostingEvent event = std::move(context.events.front());
    context.events.pop_front();
    return event;
}

int32_t host_session_start(HostingContext &context)
{
    std::lock_guard lock{context.hosting_lock};
    return context.run ? MORVEK_OK : hosting_begin_run(context);
}

void host_session_stop(HostingContext &context, int32_t code)
{
    std::lock_guard lock{context.hosting_lock};
    hosting_end_run(context, code);
}

uint16_t hosting_current_port(HostingContext &context)
{
    std::shared_lock lock{context.hosting_lock};
    return context.run ? context.run->port : 0;
}

void host_apply_config(HostingContext &context, const MorvekHostConfig &config, const wscfg &identity)
{
    std::lock_guard lock{context.hosting_lock};
    MorvekHostConfig before = std::exchange(context.host_config, config);
    bool identity_changed = store(context, context.ws_config, identity);

    HostingRun *run = context.run.get();
    if (!run || (config == before && !identity_changed))
        return;

    run->restart_pending |= needs_new_run(before, config);
    MorvekHostSetConfig(run->sdk, &config);
    signal_set_identity(run->signal, identity);
    signal_conn_update(run->signal, run->sdk);
}

void host_set_app_filter(HostingContext &context, const std::string &json)
{
    std::lock_guard lock{context.hosting_lock};
    if (store(context, context.app_filter_text, json) && context.run)
        MorvekHostSetAppFilter(context.run->sdk, json.c_str());
}

void hosting_set_session_id(HostingContext &context, const std::string &session_id)
{
    store_and_restart(context, context.session_id, Secret{session_id});
}

void hosting_set_network(HostingContext &context, const MorvekConfig &config)
{
    store_and_restart(context, context.sdk_config, config);
}

void hosting_set_port(HostingContext &context, uint16_t port, bool upnp)
{
    std::lock_guard lock{context.hosting_lock};
    store_and_restart(context, context.upnp_port, port);
    store_and_restart(context, context.upnp_enabled, upnp);
}

void hosting_set_api_host(HostingContext &context, const std::string &host)
{
    store(context, context.api_host, host);
}

void hosting_set_signal_host(HostingContext &context, const std::string &host)
{
    store(context, context.signal_host, host);
}

void hosting_set_extra_address(HostingContext &context, const std::string &address)
{
    store(context, context.extra_address, address);
}

void hosting_set_clipboard_share(HostingContext &context, bool share)
{
    std::lock_guard lock{context.hosting_lock};
    if (store(context, context.clipboard_share, share))
        hosting_note_clipboard(context);
}

void hosting_set_idle_kick(HostingContext &context, uint32_t minutes)
{
    store(context, context.idle_kick_minutes, minutes);
}

void hosting_set_watermark(HostingContext &context, const std::string &text)
{
    std::lock_guard lock{context.hosting_lock};
    if (store(context, context.watermark, text) && context.run)
        host_broadcast_user_data(*context.run, UserDataId::Watermark, text);
}

void hosting_set_channel(HostingContext &context, const std::string &channel)
{
    store(context, context.channel, channel);
}

void hosting_set_user_id(HostingContext &context, uint32_t user_id)
{
    store(context, context.user_id, user_id);
}

void hosting_note_clipboard(HostingContext &context)
{
    context.clipboard_seq = clipboard_sequence();
}

void hosting_reset_gamepads(HostingContext &context)
{
    std::shared_lock lock{context.hosting_lock};
    if (context.run)
        MorvekHostResetGamepads(context.run->sdk);
}

std::vector<MorvekGuest> host_get_guests(HostingContext &context, uint32_t state_mask)
{
    std::shared_lock lock{context.hosting_lock};
    std::vector<MorvekGuest> guests;
    if (context.run)
        MorvekHostGetGuests(context.run->sdk, state_mask, &guests);
    return guests;
}

void hosting_answer_guest(HostingContext &context, const MorvekGuest &guest, bool approved)
{
    std::shared_lock lock{context.hosting_lock};
    if (const HostingRun *run = context.run.get())
        signal_answer(run->signal, run->sdk, guest.attempt_id, run->port, approved);
}

void hosting_kick_guest(HostingContext &context, uint32_t guest_id)
{
    std::shared_lock lock{context.hosting_lock};
    if (context.run)
        MorvekHostKickGuest(context.run->sdk, guest_id, MORVEK_END_KICKED);
}

void hosting_set_permissions(HostingContext &context, uint32_t guest_id, const MorvekPermissions &permissions)
{
    std::shared_lock lock{context.hosting_lock};
    const HostingRun *run = context.run.get();
    if (run && MorvekHostSetPermissions(run->sdk, guest_id, permissions) == MORVEK_OK)
        signal_conn_update(run->signal, run->sdk);
}

DisplayStatus hosting_display_status(HostingContext &context)
{
    std::shared_lock lock{context.hosting_lock};
    return context.run ? hosting_status(*context.run).pipeline.display : DisplayStatus::Normal;
}
