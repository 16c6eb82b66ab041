// An instance of the streaming SDK: a client half (session/client.h) and a host half (session/host.h) that share one
// set of network settings. Peers are introduced to each other by session/signal.h.
//
// Every call takes the locks that it needs and may come from any thread, unless it says otherwise.
#pragma once

#include "core/snapshots.h"
#include "session/events.h"
#include "tesqua/own.h"

#include <cstdint>
#include <string>
#include <vector>

struct MorvekInstance;

// Makes an instance with the given settings, or the built-in ones for null. Returns MORVEK_OK.
int32_t MorvekInit(const MorvekConfig *config, MorvekInstance **instance);

// Disconnects, stops hosting and frees the instance. The signaling clients that use it must be gone by then.
void MorvekDestroy(MorvekInstance **instance);

using UniqueInstance = Unique<MorvekInstance *, MorvekDestroy>;

// Replaces the network settings. Attempts made from now on use them.
void MorvekSetConfig(MorvekInstance *instance, const MorvekConfig &config);

// Removes and returns what an event left under its serial number; empty when there is nothing.
std::vector<uint8_t> MorvekTakeBuffer(MorvekInstance *instance, uint32_t serial);

// The same, for the text of a user-data event.
std::string MorvekTakeText(MorvekInstance *instance, uint32_t serial);

// Runs a host call that the signaling service sent as a JSON object. Anything malformed or unknown is ignored.
void MorvekJSONCall(MorvekInstance *instance, const char *json);
