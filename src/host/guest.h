// One connected peer, from the moment its connection is up. Any thread ends a guest by giving it an end code; its
// message thread then takes it off the list, tells the client and frees it.
#pragma once

#include "host/cursor.h"
#include "media/mp4.h"
#include "tesqua/thread.h"
#include "tesqua/time.h"
#include "transport/proto.h"

#include <array>
#include <atomic>
#include <optional>
#include <span>

// A guest's side of one video stream. Under streams_lock.
struct GuestStream {
    bool enabled = false;
    uint32_t flags = 0;                  // StreamFlag bits.
    bool in_step = false;                // It has had every frame since the last key frame.
    bool dormant = false;                // Its channel is congested.
    bool paused = false;                 // The program in front is not approved, and it has been told so.
    TSQ_Time key_frame_asked = 0;        // When a key frame was last asked for this guest.
    std::optional<uint32_t> asked_flags; // Flags that wait for their turn.
    TSQ_Time flags_changed = 0;
    Mp4VideoWriter mp4;
};

struct HostGuest {
    HostGuest(const MorvekGuest &attempt, Connection peer);

    const Connection connection;
    const int64_t connect_time; // Seconds since 1970.

    // The identity in `info` never changes and is read freely. The rest is under info_lock.
    Mutex info_lock;
    MorvekGuest info;

    // Set by the message thread before the guest enters the list.
    bool admitted = false;
    ClientConfigMessage client_config;
    TSQ_Time media_origin = 0; // Where the time of its MP4 tracks begins.

    std::atomic<int32_t> end_code;    // 0 while the guest runs.
    std::atomic<bool> switch_desktop; // Asks the message thread to move to the input desktop.
    std::atomic<bool> video_paused;   // Both at the client's request.
    std::atomic<bool> audio_paused;
    std::atomic<bool> flags_waiting; // Some stream has asked_flags.

    // Under streams_lock.
    std::array<GuestStream, VIDEO_STREAM_COUNT> streams;
    CursorCache cursor_cache;

    Mp4AudioWriter mp4_audio; // Under audio_lock.

    bool running() const { return end_code == 0; }
    bool takes_mp4() const { return client_config.container == MediaContainer::Mp4; }
};

// An MP4 guest is given H.264 alone: none of these.
constexpr uint32_t MP4_REFUSED_STREAM_FLAGS = STREAM_FLAG_H265 | STREAM_FLAG_444 | STREAM_FLAG_10BIT;

// Milliseconds on the clock of the guest's MP4 tracks, now or at `time`.
inline double host_guest_media_ms(const HostGuest &guest, TSQ_Time time = TSQ_GetTime())
{
    return TSQ_TimeDiff(guest.media_origin, time);
}

MorvekGuest host_guest_info(HostGuest &guest);

// The first code stands.
void host_guest_end(HostGuest &guest, int32_t code);

// Ends the guest when `result` is a failure; a congested channel is none. Gives `result`.
int32_t host_guest_check(HostGuest &guest, int32_t result);

// Never waits. A failure of the connection ends the guest.
int32_t host_guest_send(HostGuest &guest, const HostMessage &message);

// Renews the figures of a media channel that has just been written to, and gives them.
MorvekMetrics host_guest_metrics(HostGuest &guest, ProtoChannel channel, MorvekMetrics &metrics);

// Tells each of the admitted guests who is connected. The caller holds one of the pipeline's locks.
void host_broadcast_guest_list(std::span<HostGuest *const> guests);

// The encode latency that guests are told of.
struct SmoothedLatency {
    double ms = 0;

    void add(double sample_ms) { ms = 0.9 * ms + 0.1 * sample_ms; }
    uint32_t microseconds() const { return static_cast<uint32_t>(ms * 1000 + 0.5); }
};
