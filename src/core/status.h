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
    MORVEK_WRN_APPROVAL_TIMEOUT = 6,
    MORVEK_WRN_DECLINED = 8,
    MORVEK_WRN_CANCELED = 9,
    MORVEK_END_HOST_RESTARTED = 1,
    MORVEK_END_HOST_TERMINATED = 3,
    MORVEK_END_HOST_STOPPED = 4,
    MORVEK_END_KICKED = 5,
    MORVEK_END_HOST_FULL = 11,
    MORVEK_END_IDLE = 12,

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
    MORVEK_ERR_SIGNAL_UNAUTHORIZED = -3008,

    // NAT traversal, STUN and sockets
    MORVEK_ERR_NAT_NO_PATH = -6023,
    MORVEK_ERR_NAT_NO_STUN_ANSWER = -6024,
    MORVEK_ERR_NAT_INTEGRITY = -6025,
    MORVEK_ERR_NAT_NO_CANDIDATES = -6033,
    MORVEK_ERR_NAT_NO_PORT = -6112,
    MORVEK_ERR_STUN_UNSIGNED = -34000,
    MORVEK_ERR_STUN_MALFORMED = -34001,
    MORVEK_ERR_STUN_BAD_ANSWER = -34002,
    MORVEK_ERR_SOCKET = -700000, // minus the Winsock error

    // Peer connection, QDP and SCTP
    MORVEK_ERR_PEER_SILENT = -12007,
    MORVEK_ERR_QDP_INVALID = -12008,
    MORVEK_ERR_BUFFER_TOO_SMALL = -12011,
    MORVEK_ERR_CLOSED = -12017,
    MORVEK_ERR_PEER_LONG_SILENT = -12019,
    MORVEK_ERR_QDP_KEY = -28000,
    MORVEK_ERR_QDP_ENCRYPT = -28001,
    MORVEK_ERR_QDP_DECRYPT = -28002,
    MORVEK_ERR_QDP_CIPHER = -28003,
    MORVEK_ERR_QDP_RECORD_SIZE = -28004,
    MORVEK_ERR_QDP_EXHAUSTED = -28005,
    MORVEK_ERR_SCTP_SEND = -32001,
    MORVEK_ERR_SCTP_SETUP = -32002,
    MORVEK_ERR_SCTP_BIND = -32003,
    MORVEK_ERR_SCTP_HANDSHAKE = -32004,
    MORVEK_ERR_SCTP_OVERFLOW = -32005, // the reader fell too far behind

    // Host pipeline and guests
    MORVEK_ERR_NO_GUEST = -13011,
    MORVEK_ERR_GUEST_LEFT = -13014,
    MORVEK_ERR_ADMISSION_TIMEOUT = -13015,

    // Screen capture, display modes and graphics devices
    MORVEK_ERR_DISPLAY_MODE = -13000,
    MORVEK_ERR_DISPLAY_BAD_MODE = -13008,
    MORVEK_ERR_CAPTURE = -14003,
    MORVEK_ERR_CAPTURE_TEXTURE = -14004,
    MORVEK_ERR_CAPTURE_OUTPUT_REFUSED = -14005,
    MORVEK_ERR_D3D_DEVICE = -22004,
    MORVEK_ERR_DXGI_ADAPTER = -22006,
    MORVEK_ERR_DXGI_FACTORY = -22007,
    MORVEK_ERR_DXGI_OUTPUT = -22008,
    MORVEK_ERR_DXGI_DUPLICATION = -22010,

    // Video encoders and bitstreams
    MORVEK_ERR_CODEC_INIT = -10,
    MORVEK_ERR_CODEC_FRAME = -14,
    MORVEK_ERR_FRAME_TOO_LARGE = -13009,
    MORVEK_ERR_ENCODER_NONE = -15000,
    MORVEK_ERR_ENCODE = -15002,
    MORVEK_ERR_NO_START_CODE = -23000,

    // Audio capture and coding
    MORVEK_ERR_AUDIO_CAPTURE_START = -9000,
    MORVEK_ERR_AUDIO_CAPTURE_READ = -9001,
    MORVEK_ERR_AUDIO_CODER_INIT = -10000,
    MORVEK_ERR_AUDIO_DECODE = -10001,
    MORVEK_ERR_AUDIO_ENCODE = -10002,

    // Client streams and video decoders
};
