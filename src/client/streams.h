// The client's side of one live connection.
//
// Six threads: one for each video stream (video.cpp), and one each for the host's messages (control.cpp), its sound
// (audio.cpp) and the microphone (microphone.cpp). The application's threads send (send.h), take pictures and sound,
// and read the status. `status_lock` and `settings_lock` are never held together, nor during a callback; only the
// connection's own lock is taken inside them.
#pragma once

#include "client/frame_queue.h"
#include "client/playback.h"
#include "client/status.h"
#include "client/view.h"
#include "core/snapshots.h"
#include "tesqua/queue.h"
#include "tesqua/thread.h"
#include "transport/proto.h"

#include <atomic>
#include <memory>
#include <span>
#include <vector>

// They run on the control thread and must only copy and queue. What they are given lives for the call.
struct ClientCallbacks {
    void (*on_cursor)(const MorvekCursor &cursor, std::span<const uint8_t> image, void *opaque);
    void (*on_rumble)(const RumbleMessage &rumble, void *opaque);
    void (*on_device_data)(const DeviceOutputMessage &output, void *opaque);
    void (*on_stream_failed)(const StreamFailedMessage &failure, void *opaque);
    void (*on_user_data)(const UserDataMessage &data, void *opaque);
    void (*on_paused)(const VideoPausedMessage &paused, void *opaque);
    void (*on_error)(int32_t code, void *opaque); // the host ended the connection, or it failed
};

constexpr uint32_t AUDIO_QUEUE_SLOTS = 200;
constexpr size_t AUDIO_SLOT_SAMPLES = 4000;

struct ClientVideoStream {
    StreamView view;                           // under the status lock
    std::atomic<uint32_t> generation_floor{0}; // older frames come from an encoder that the host has replaced
    std::atomic<int32_t> stop_code{0};         // the error that ended the stream
    FrameQueue frames;
    Thread thread;
};

struct ClientStreams {
    const Connection connection;
    const MorvekClientConfig config; // at the start
    const bool raw_audio;
    const ClientCallbacks callbacks;
    void *const opaque;

    std::atomic<bool> running{true};
    std::atomic<bool> host_ended{false};
    std::atomic<bool> pointer_in_view{false};
    std::atomic<int32_t> control_status{0}; // what ended the control thread
    std::atomic<int32_t> audio_status{0};   // and the sound

    Mutex settings_lock{};
    MorvekClientConfig pending_config = config; // followed by each video thread and by the microphone

    Mutex status_lock{};
    MorvekClientStatus status{};
    std::vector<MorvekGuest> guests{};

    Waitable announced{}; // stream 0 has asked for admission
    Queue audio{TSQ_QueueCreate(AUDIO_QUEUE_SLOTS, AUDIO_SLOT_SAMPLES * sizeof(int16_t))};
    ClientVideoStream video[VIDEO_STREAM_COUNT]{};
    Thread audio_thread{};
    Thread control_thread{};
    Thread microphone_thread{};
};

// Says goodbye unless the host did, joins the threads and closes the connection. No other call may be under way.
void client_streams_destroy(ClientStreams *streams);

using UniqueClientStreams = Unique<ClientStreams *, client_streams_destroy>;

// Returns once the host has been asked for admission, so that nothing can be sent ahead of that.
UniqueClientStreams client_streams_start(Connection connection, const MorvekClientConfig &config, bool raw_audio,
                                         const ClientCallbacks &callbacks, void *opaque);

// MORVEK_OK while the connection is of use; else what ended the first video stream or the control thread.
int32_t client_streams_stop_code(const ClientStreams &streams);

// Lends the oldest decoded packet to `play`; false when there is none. One thread only.
bool client_audio_poll(ClientStreams &streams, PcmFunc play, void *opaque);
