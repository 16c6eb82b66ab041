#include "app/signaling.h"

#include "app/state.h"
#include "core/config.h"
#include "tesqua/text.h"

namespace {

AppState &state_of(void *opaque)
{
    return *static_cast<AppState *>(opaque);
}

void client_signal_on_error(int32_t code, void *opaque)
{
    sdk_client_fail(state_of(opaque).client, code);
}

void offer_custom_address(AppState &state, const char *attempt_id)
{
    std::string address = config_get_string(ConfigLayer::Effective, "app_custom_address");
    if (address.empty())
        return;
    MorvekCandidate candidate{.port = state.client_port, .lan = true};
    copy_text(candidate.attempt_id, attempt_id);
    copy_text(candidate.ip, address);
    signal_candex(state.signaling, candidate);
}

void client_signal_on_answer(const char *attempt_id, bool approved, const MorvekCreds &creds, void *opaque)
{
    AppState &state = state_of(opaque);
    if (!approved)
        sdk_client_apply_refusal(state.client, attempt_id);
    else if (sdk_client_apply_answer(state.client, attempt_id, state.client_port, creds))
        offer_custom_address(state, attempt_id);
}

void client_signal_on_candex(const MorvekCandidate &candidate, void *opaque)
{
    sdk_client_add_candidate(state_of(opaque).client, candidate);
}

void client_signal_on_sdk(const char *json, void *opaque)
{
    MorvekJSONCall(state_of(opaque).client, json);
}

} // namespace

constexpr SignalCallbacks client_signal_callbacks{
    .on_error = client_signal_on_error,
    .on_answer = client_signal_on_answer,
    .on_candex = client_signal_on_candex,
    .on_sdk = client_signal_on_sdk,
};
