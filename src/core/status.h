// Every status code of the application. 0 is success, a small positive code means that nothing has happened yet or
// says why an attempt ended, and each module has its own family of negative codes. Peers, the backend and users
// see these numbers, so none is ever changed.
#pragma once

#include <cstdint>

enum MorvekStatus : int32_t {
    MORVEK_OK = 0,

    // Nothing yet
    MORVEK_WRN_CONTINUE = 10,
    MORVEK_WRN_TIMEOUT = 2000,
    MORVEK_WRN_NO_AUDIO = 6000,

    // Why an attempt or a connection ended

    // Decoder results

    // General
    MORVEK_ERR_DEFAULT = -1,
    MORVEK_ERR_NOT_RUNNING = -3,
    MORVEK_ERR_ALREADY_RUNNING = -4,

    // Backend and stored session
    MORVEK_ERR_NO_RESPONSE = -800,
    MORVEK_ERR_NO_SESSION = -1100,
    MORVEK_ERR_BAD_REPLY = -8000,

    // Updates, web bridge and crash reports

    // Signaling

    // NAT traversal, STUN and sockets

    // Peer connection, QDP and SCTP
    MORVEK_ERR_BUFFER_TOO_SMALL = -12011,

    // Host pipeline and guests

    // Screen capture, display modes and graphics devices

    // Video encoders and bitstreams

    // Audio capture and coding

    // Client streams and video decoders
};
