// The plain values that describe a peer connection and the guest at its far end. All are trivially copyable, and
// every text field ends with a NUL.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t VIDEO_STREAM_COUNT = 3;

constexpr size_t ATTEMPT_ID_SIZE = 56;
constexpr size_t IP_TEXT_SIZE = 72;
constexpr size_t USER_NAME_SIZE = 32;

enum class TransportKind : uint32_t {
    None = 0,
    Qdp = 1,
    Sctp = 2,
};

enum class PeerRole : uint32_t {
    Host = 0,   // answers
    Client = 1, // offers
};

// Each channel is reliable and ordered, and none waits for another.
enum class ProtoChannel : uint8_t {
    Control = 0,
    Video0 = 1,
    Audio = 2,
    Video1 = 3,
    Video2 = 4,
};

constexpr size_t PROTO_CHANNEL_COUNT = 5;

constexpr ProtoChannel video_channel(uint8_t stream)
{
    return stream == 0 ? ProtoChannel::Video0 : static_cast<ProtoChannel>(stream + 2);
}

// One side's credentials for one connection attempt.
struct MorvekCreds {
    char ice_ufrag[256]{};
    char ice_pwd[256]{};
    char fingerprint[112]{}; // QDP: the key as 64 hex digits. SCTP: the certificate's fingerprint.
};

// An address at which a peer may be reached.
struct MorvekCandidate {
    uint16_t port = 0;
    char attempt_id[ATTEMPT_ID_SIZE]{};
    char ip[IP_TEXT_SIZE]{};
    bool lan = false;       // may be checked at once
    bool from_stun = false; // behind a NAT that has to be opened from both sides first
    bool sync = false;      // no new address: the sender has opened its NAT and is ready for checks
};

struct MorvekPermissions {
    bool gamepad = false;
    bool keyboard = false;
    bool mouse = false;

    bool operator==(const MorvekPermissions &) const = default;
};

// The figures of one channel. Latencies are in milliseconds, the bit rate in Mbit/s.
struct MorvekMetrics {
    uint32_t packets_sent = 0;
    uint32_t fast_retransmits = 0;
    uint32_t slow_retransmits = 0;
    uint32_t congestion_events = 0;
    uint32_t queued_messages = 0;
    float encode_latency = 0;
    float decode_latency = 0;
    float network_latency = 0;
    float bitrate = 0;

    bool operator==(const MorvekMetrics &) const = default;
};

// The values are bits, so that a set of states is a mask.
enum class GuestState : uint32_t {
    None = 0,
    Waiting = 1,
    Connecting = 2,
    Connected = 4,
    Ended = 16,
};

struct MorvekGuest {
    MorvekPermissions perms;
    MorvekMetrics video[VIDEO_STREAM_COUNT];
    MorvekMetrics audio;
    MorvekMetrics control;
    GuestState state = GuestState::None;
    TransportKind transport = TransportKind::None;
    uint32_t id = 0;      // counted by the host, from 1
    uint32_t user_id = 0; // the account
    char attempt_id[ATTEMPT_ID_SIZE]{};
    char name[USER_NAME_SIZE]{};
    bool owner = false; // of the host computer

    // When the host last had each kind of input from the guest, in seconds since 1970.
    int64_t last_key = 0;
    int64_t last_button = 0;
    int64_t last_gamepad = 0;
    int64_t last_pen = 0;
};

// A cursor update as the client hands it to the application.
struct MorvekCursor {
    uint32_t size = 0; // bytes of the attached image
    uint32_t x = 0;    // in the client's view
    uint32_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t hot_x = 0;
    uint16_t hot_y = 0;
    uint8_t stream = 0;
    bool hidden = false; // CURSOR_FLAG_HIDDEN
    bool has_image = false;
    bool relative = false;   // CURSOR_FLAG_RELATIVE
    bool suppressed = false; // CURSOR_FLAG_SUPPRESSED
};
