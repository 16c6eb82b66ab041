// The JSON messages that a signaling client exchanges with the service.
#pragma once

#include "transport/records.h"

#include <cstdint>

// A guest's request for a connection, as the service relays it to the host.
struct SignalOffer {
    char from[32]; // the guest's peer id
    char attempt_id[ATTEMPT_ID_SIZE];
    char name[USER_NAME_SIZE];
    MorvekPermissions permissions;
    uint32_t user_id;
    bool skip_approval;
    bool owner;
    MorvekCreds creds;
    TransportKind transport;
};
