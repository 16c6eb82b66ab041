// The host half of an SDK instance: it runs the host pipeline and admits guests to it.
//
// Calls that need a running host return MORVEK_ERR_NOT_RUNNING without one.
#pragma once

#include "host/pipeline.h"
#include "session/sdk.h"

struct SignalOffer;

struct MorvekHostStatus {
    uint32_t mode;               // HOST_MODE_DESKTOP while hosting, else 0
    HostPipelineStatus pipeline; // all zero while not hosting
    MorvekHostConfig config;
    uint32_t guest_count; // at the last guest event
    bool hosting;
};

// Bits of the mask of MorvekHostGetGuests().
constexpr uint32_t GUESTS_WAITING = 1; // for approval, or connecting, or connected and not yet admitted
constexpr uint32_t GUESTS_CONNECTED = 4;

// A null configuration stands for the built-in one. Starting twice gives MORVEK_ERR_ALREADY_RUNNING.
int32_t MorvekHostStart(MorvekInstance *instance, const MorvekHostConfig *config);
void MorvekHostSetConfig(MorvekInstance *instance, const MorvekHostConfig *config);

// Ends every guest with `reason` and stops the pipeline.
void MorvekHostStop(MorvekInstance *instance, int32_t reason);

void MorvekHostSetAppFilter(MorvekInstance *instance, const char *json);
void MorvekHostGetStatus(MorvekInstance *instance, MorvekHostStatus *status);

// Takes the oldest event without waiting, user data only when no other is waiting. One thread only.
bool MorvekHostNextEvent(MorvekInstance *instance, MorvekHostEvent *event);

// Returns how many guests match the mask and, unless `guests` is null, lists them: the connected ones first.
uint32_t MorvekHostGetGuests(MorvekInstance *instance, uint32_t mask, std::vector<MorvekGuest> *guests);

// Makes the host's credentials for a waiting guest and begins to connect, from `port` on. Fails when that attempt did
// not begin: `creds` is then not to be sent. Usually reached through signal_answer().
int32_t MorvekHostAllowGuest(MorvekInstance *instance, const char *attempt_id, uint16_t port, MorvekCreds *creds);

int32_t MorvekHostResetGamepads(MorvekInstance *instance);
int32_t MorvekHostKickGuest(MorvekInstance *instance, uint32_t guest_id, int32_t reason);
int32_t MorvekHostSetPermissions(MorvekInstance *instance, uint32_t guest_id, const MorvekPermissions &permissions);
int32_t MorvekHostSendUserData(MorvekInstance *instance, uint32_t guest_id, UserDataId id, const char *text);

// What the signaling callbacks of the host role do.

// Registers the offer as a waiting guest with the next guest id. False when not hosting or the attempt is known.
bool sdk_host_add_attempt(MorvekInstance *instance, const SignalOffer &offer);
// Ends an attempt that has not connected yet. It is reported as a failed guest with `code`.
void sdk_host_end_attempt(MorvekInstance *instance, const char *attempt_id, int32_t code);
void sdk_host_add_candidate(MorvekInstance *instance, const MorvekCandidate &candidate);
