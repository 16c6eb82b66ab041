// The pipeline's own records, shared by its threads: one per video stream, one for the sound, one for exclusive
// input, one for the controllers' output and one for each guest's messages.
//
// Locks are taken in the order streams_lock, audio_lock, input_lock; each kind of thread works under its own, so that
// none waits for another. What they all read, such as the guest list and `latest_config`, is changed under all three
// (PipelineLock). A guest's info_lock, the application filter's lock and the exclusive-input lock are leaves.
#pragma once

#include "host/app_filter.h"
#include "host/cursor.h"
#include "host/display/modes.h"
#include "host/display/vdd.h"
#include "host/gamepad/pool.h"
#include "host/guest.h"
#include "host/input/exclusive.h"
#include "host/input/mouse.h"
#include "host/pipeline.h"
#include "host/vusb/host_state.h"
#include "tesqua/thread.h"
#include "tesqua/win32.h"

#include <array>
#include <atomic>
#include <optional>
#include <vector>

constexpr uint32_t HOST_IDLE_POLL_MS = 100; // How often a thread without work looks for some.

struct HostStream {
    std::atomic<uint32_t> guest_count;  // Admitted guests that have it open.
    std::atomic<uint32_t> client_flags; // The StreamFlag bits that all of those have.
    std::atomic<bool> active;           // Frames are being encoded.
    std::atomic<EncoderState> encoder_state;

    // Requests to the video thread.
    std::atomic<bool> reinit;    // Start capture and encoder again, which brings everybody a key frame.
    std::atomic<bool> key_frame; // Make the next frame a key frame, for guests who are out of step.
    std::atomic<bool> capture_restart;
    std::atomic<bool> bounds_changed; // The bit rate has to be shared out anew.

    DesktopRect output; // Under input_lock.
    Thread thread;

    // A stream that is not active begins with a key frame anyway.
    void request_restart()
    {
        if (active)
            reinit = true;
    }

    void request_key_frame()
    {
        if (active)
            key_frame = true;
    }
};

// The host's display while the owner is connected.
struct HostDisplay {
    std::optional<DisplayMode> saved_mode; // The primary display's, from before the first guest.
    uint32_t owner_width = 0;              // The size that the owner's client asked for.
    uint32_t owner_height = 0;
    bool changed = false;     // The first guest's set-up changed it: the outputs named in the settings no longer apply.
    bool has_virtual = false; // The driver's monitors are plugged in, and may be slow to accept a mode.
};

struct MessageSlot {
    std::atomic<bool> running;
    Thread thread;
};

struct HostPipeline {
    HostCallbacks callbacks{};
    void *sdk_instance = nullptr;
    bool raw_audio_allowed = false;

    std::atomic<bool> stopping;
    UniqueHandle stop_event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

    // Set once every video thread has had its first look at the pointer, which makes it a GUI thread. The display
    // driver's set-up of a GUI thread has been seen to deadlock with another GUI thread's ending, so no thread of the
    // pipeline is told to end before then.
    std::atomic<uint32_t> first_looks_pending{VIDEO_STREAM_COUNT};
    UniqueHandle first_looks_done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

    Mutex streams_lock;
    Mutex audio_lock;
    Mutex input_lock;

    // Changed under all three locks.
    std::vector<HostGuest *> guests; // In order of admission. Each belongs to its message thread.
    std::atomic<uint32_t> guest_count;
    uint32_t owner_id = 0; // The first owner among them.
    MorvekHostConfig latest_config;

    // Every guest whose message thread runs, admitted or not, so that an owner can see and end any. Under input_lock.
    std::vector<HostGuest *> connected;

    // The settings in effect. A thread brings a field up to date under the locks of all that read it.
    // `require_whitelist` is read from `latest_config`, since it has to hold when no video thread is running.
    MorvekHostConfig applied_config;

    // Under streams_lock.
    HostDisplay display;
    std::unique_ptr<VddState> virtual_displays; // From the first guest, if that is an owner, to the last.
    HostCursorState cursor;

    std::atomic<DisplayStatus> display_status;
    std::atomic<bool> cursor_hidden;
    std::atomic<bool> raw_audio;
    std::atomic<bool> any_mp4_guest;
    std::atomic<bool> admin_mute_pending;

    AppFilter app_filter;
    ExclusiveInputState exclusive;

    // Null without their drivers. They lock themselves, and are used with none of the locks above held.
    std::unique_ptr<VusbHostState> vusb;
    std::unique_ptr<ControllerPool> controllers;

    std::array<HostStream, VIDEO_STREAM_COUNT> streams;
    Thread audio_thread;
    Thread exclusive_input_thread;
    Thread controller_output_thread;

    Mutex slots_lock; // Never held with another.
    std::array<MessageSlot, HOST_MAX_CONNECTIONS> msg_slots;
};

class [[nodiscard]] PipelineLock {
public:
    explicit PipelineLock(HostPipeline &pipeline)
        : streams_{pipeline.streams_lock}, audio_{pipeline.audio_lock}, input_{pipeline.input_lock}
    {
    }

private:
    std::lock_guard<Mutex> streams_;
    std::lock_guard<Mutex> audio_;
    std::lock_guard<Mutex> input_;
};

// Sleeps, but no longer than the pipeline runs.
inline void host_sleep(const HostPipeline &pipeline, uint32_t ms)
{
    WaitForSingleObject(pipeline.stop_event, ms);
}

// The bodies of the threads. Each returns once the pipeline is stopping; a message thread also when its guest ends.
void host_video_thread(HostPipeline &pipeline, uint8_t stream);
void host_audio_thread(HostPipeline &pipeline);
void host_msg_thread(HostPipeline &pipeline, HostGuest &guest);
