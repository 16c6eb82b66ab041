// Starts and ends a hosting run, and answers its signaling client.

#include "app/hosting/context.h"
#include "core/status.h"

namespace {

HostingRun &run_of(void *opaque)
{
    return *static_cast<HostingRun *>(opaque);
}

void host_on_connect(void *opaque)
{
    HostingRun &run = run_of(opaque);
    signal_conn_update(run.signal, run.sdk);
}

// The hosting thread finds the host stopped, and clears the run away.
void host_on_error(int32_t code, void *opaque)
{
    HostingRun &run = run_of(opaque);
    if (code == MORVEK_ERR_SIGNAL_UNAUTHORIZED)
        signal_reset(run.signal, run.sdk, MORVEK_END_HOST_STOPPED);
}

void host_on_offer(const SignalOffer &offer, void *opaque)
{
    HostingRun &run = run_of(opaque);
    if (!sdk_host_add_attempt(run.sdk, offer))
        return;

    signal_set_peer(run.signal, offer.attempt_id, offer.from);
    if (offer.skip_approval)
        signal_answer(run.signal, run.sdk, offer.attempt_id, run.port, true);
    else
        hosting_push_event(run.context, HostingGuestWaiting{offer.user_id, offer.name});
}

void host_on_offer_cancel(const char *attempt_id, void *opaque)
{
    sdk_host_end_attempt(run_of(opaque).sdk, attempt_id, MORVEK_WRN_CANCELED);
}

void host_on_candex(const MorvekCandidate &candidate, void *opaque)
{
    sdk_host_add_candidate(run_of(opaque).sdk, candidate);
}

void host_on_sdk(const char *json, void *opaque)
{
    MorvekJSONCall(run_of(opaque).sdk, json);
}

constexpr SignalCallbacks HOST_CALLBACKS{
    .on_connect = host_on_connect,
    .on_error = host_on_error,
    .on_offer = host_on_offer,
    .on_offer_cancel = host_on_offer_cancel,
    .on_answer = nullptr,
    .on_candex = host_on_candex,
    .on_sdk = host_on_sdk,
};

// The session id comes last: with it the client connects, and guests can arrive.
void publish_host(HostingRun &run)
{
    const HostingContext &context = run.context;
    const HostingIdentity &identity = context.identity;
    signal_create(&run.signal, "host", context.signal_host.c_str(), identity.loader_version, identity.service_version,
                  identity.device_id.c_str(), HOST_CALLBACKS, &run);
    signal_set_identity(run.signal, context.ws_config);
    signal_set_extra_address(run.signal, context.extra_address.c_str());
    signal_set_session(run.signal, context.session_id.c_str());
}

} // namespace

HostingRun::HostingRun(HostingContext &owner) : context{owner}, port{owner.upnp_port} {}

HostingRun::~HostingRun()
{
    SignalClient *client = signal;
    signal_destroy(&client);
}

int32_t hosting_begin_run(HostingContext &context)
{
    hosting_end_run(context, MORVEK_END_HOST_RESTARTED);
    context.upnp_watch.set_port(context.upnp_enabled ? std::optional{context.upnp_port} : std::nullopt);
    if (context.signal_host.empty() || context.session_id.empty() || context.api_host.empty())
        return MORVEK_ERR_DEFAULT;

    auto run = std::make_unique<HostingRun>(context);
    if (int32_t result = MorvekInit(&context.sdk_config, run->sdk.put()))
        return result;
    run->metrics.reset(metrics_create(run->sdk, true));

    if (int32_t result = MorvekHostStart(run->sdk, &context.host_config))
        return result;
    MorvekHostSetAppFilter(run->sdk, context.app_filter_text.c_str());

    publish_host(*run);
    context.run = std::move(run);
    return MORVEK_OK;
}

void hosting_end_run(HostingContext &context, int32_t reason)
{
    if (std::unique_ptr<HostingRun> run = std::move(context.run))
        signal_reset(run->signal, run->sdk, reason);
}

MorvekHostStatus hosting_status(const HostingRun &run)
{
    MorvekHostStatus status{};
    MorvekHostGetStatus(run.sdk, &status);
    return status;
}

std::vector<MorvekGuest> hosting_connected_guests(const HostingRun &run)
{
    std::vector<MorvekGuest> guests;
    MorvekHostGetGuests(run.sdk, GUESTS_CONNECTED, &guests);
    return guests;
}

void hosting_send(const HostingRun &run, const MorvekGuest &guest, UserDataId id, const std::string &text)
{
    MorvekHostSendUserData(run.sdk, guest.id, id, text.c_str());
}

void host_broadcast_user_data(const HostingRun &run, UserDataId id, const std::string &text)
{
    for (const MorvekGuest &guest : hosting_connected_guests(run))
        hosting_send(run, guest, id, text);
}
