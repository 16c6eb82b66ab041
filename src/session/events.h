// The events that an SDK instance raises for the application.
//
// Events are trivially copyable, so they can be passed on through other queues. Whatever has no fixed size stays with
// the instance under the event's `serial`, until MorvekTakeBuffer() or MorvekTakeText() fetches it.
#pragma once

#include "transport/control.h"
#include "transport/records.h"

#include <cstdint>
#include <type_traits>
#include <variant>

struct ClientCursorEvent {
    MorvekCursor cursor;
    uint32_t serial; // the image, when the record says that there is one
};

struct ClientUserDataEvent {
    UserDataId id;
    uint32_t serial; // the text
};

enum class ClientStatusKind : uint32_t {
    ConnectResult = 4,
    Disconnected = 8,
};

struct ClientStatusEvent {
    ClientStatusKind kind;
    int32_t code;
    uint32_t seconds; // since the offer was made
    char attempt_id[ATTEMPT_ID_SIZE];
};

// What the host's virtual controller sends to the real one.
struct ClientDeviceDataEvent {
    uint32_t serial; // the data
    uint32_t size;
    uint32_t controller_id;
    DeviceOutputKind kind;
};

// A MorvekCandidate is a local address, to be handed to signal_candex().
using MorvekClientEvent = std::variant<ClientCursorEvent, RumbleMessage, ClientUserDataEvent, VideoPausedMessage,
                                       StreamFailedMessage, ClientStatusEvent, MorvekCandidate, ClientDeviceDataEvent>;

enum class HostGuestChange : uint32_t {
    ConnectResult = 1, // connected when the code is 0, failed otherwise
    Disconnected = 2,
};

struct HostGuestEvent {
    MorvekGuest guest;
    int32_t code;
    HostGuestChange change;
    uint32_t seconds; // how long the guest was connected
};

struct HostUserDataEvent {
    MorvekGuest guest;
    UserDataId id;
    uint32_t serial; // the text
};

using MorvekHostEvent = std::variant<HostGuestEvent, HostUserDataEvent, MorvekCandidate>;

static_assert(std::is_trivially_copyable_v<MorvekClientEvent> && std::is_trivially_copyable_v<MorvekHostEvent>);
