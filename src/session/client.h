// The client half of an SDK instance: at most one connection to a host, asked for with signal_offer().
//
// Calls that send return MORVEK_ERR_NOT_RUNNING when no connection is up, and the transport's result otherwise.
#pragma once

#include "client/frame.h"
#include "client/playback.h"
#include "client/status.h"
#include "session/sdk.h"

#include <span>

// States of the client half. Any other value is the code that ended the attempt or the connection; it stays until
// MorvekClientDisconnect().
constexpr int32_t CLIENT_CONNECTED = 0;
constexpr int32_t CLIENT_CONNECTING = 20;
constexpr int32_t CLIENT_IDLE = -3;

// Returns the state. `status` may be null. It always gets the latest attempt's id, the rest only while a connection
// exists.
int32_t MorvekClientGetStatus(MorvekInstance *instance, MorvekClientStatus *status);

// The guests as the host last listed them.
std::vector<MorvekGuest> MorvekClientGetGuests(MorvekInstance *instance);

// Takes the oldest event without waiting. One thread only.
bool MorvekClientNextEvent(MorvekInstance *instance, MorvekClientEvent *event);

// Ends the attempt or the connection and makes the half idle. A connection whose end has not been reported yet raises
// its Disconnected event now.
void MorvekClientDisconnect(MorvekInstance *instance);

// Hands changed settings to the running connection.
void MorvekClientSetConfig(MorvekInstance *instance, const MorvekClientConfig &config);

// What the signaling callbacks of the client role do.

// Begins to connect with the host's credentials, from `port` on. False unless that attempt waits for its answer.
bool sdk_client_apply_answer(MorvekInstance *instance, const char *attempt_id, uint16_t port, const MorvekCreds &creds);
// Ends that attempt as declined, if it is the one under way.
void sdk_client_apply_refusal(MorvekInstance *instance, const char *attempt_id);
void sdk_client_add_candidate(MorvekInstance *instance, const MorvekCandidate &candidate);
// Unless a connection is up, makes `code` the state and raises a ConnectResult event with it.
void sdk_client_fail(MorvekInstance *instance, int32_t code);

// Sending.

int32_t MorvekClientSendUserData(MorvekInstance *instance, UserDataId id, const char *text);
int32_t MorvekClientSendGamepadReport(MorvekInstance *instance, uint32_t gamepad_id, std::span<const uint8_t> report);
int32_t MorvekClientSendTabletReport(MorvekInstance *instance, uint8_t stream, const DeviceRecord &record);
int32_t MorvekClientEnableStream(MorvekInstance *instance, uint8_t stream, bool enabled);

// Sends input whose positions are in window units.
int32_t MorvekClientSendInput(MorvekInstance *instance, const StreamInput &input);

// Sends a pen sample, in window units, as a record for the host's virtual tablet.
int32_t MorvekClientSendPenReport(MorvekInstance *instance, const PenInput &pen);

// Makes the host release every key and button that it holds for this client.
void client_input_reset(MorvekInstance *instance);

// Showing and playing.

// Tells a stream the client size of its window, in window units, and the physical pixels per unit.
void MorvekClientSetDimensions(MorvekInstance *instance, uint8_t stream, uint32_t width, uint32_t height, float scale);

// Waits for a picture and lends the newest one to `draw`. False when none came. One thread per stream; `draw` must
// not call into the instance.
bool MorvekClientPollFrame(MorvekInstance *instance, uint8_t stream, int32_t timeout_ms, FrameFunc draw, void *opaque);

// The instance's sound, for client_audio_play_thread().
PlaybackSource sdk_client_playback_source(MorvekInstance *instance);
