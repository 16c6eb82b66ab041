// The running host: three video streams, the sound, the guests and their input. The SDK's host half makes one when
// hosting starts, hands it every connection that comes up, and destroys it when hosting stops.
//
// One pipeline exists per process at a time. Every call but host_destroy may come from any thread; the caller keeps
// host_destroy apart from all of them.
#pragma once

#include "core/snapshots.h"
#include "transport/proto.h"
#include "transport/records.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct HostPipeline;

constexpr uint32_t HOST_MODE_DESKTOP = 1; // The only mode of this host.
constexpr size_t HOST_MAX_CONNECTIONS = 64;

// Both run on a guest's message thread with none of the pipeline's locks held, also while host_destroy waits for that
// thread. Either may be null.
struct HostCallbacks {
    // A guest was admitted (it is connected and `code` is 0) or has ended (`code` says why). `connect_time` is in
    // seconds since 1970.
    void (*on_guest_state)(const MorvekGuest &guest, uint32_t guest_count, int32_t code, int64_t connect_time,
                           void *opaque);
    // False when the guest has as much waiting as it may: its thread then holds on to the message, and reads nothing
    // more of that guest's, until it is taken.
    bool (*on_user_data)(const MorvekGuest &guest, uint32_t id, const std::string &text, void *opaque);
};

// The values of both enumerations travel to the guests.
enum class DisplayStatus : uint32_t {
    Normal = 0,
    PrivacyWithoutOwner = 1, // Privacy mode is wanted, but the first guest is not the owner.
    ArrangementFailed = 2,
};

enum class EncoderState : uint32_t {
    Idle = 0,
    Hardware = 1,
    Software = 2,
};

struct HostPipelineStatus {
    DisplayStatus display = DisplayStatus::Normal;
    std::array<EncoderState, CONFIG_STREAMS> encoders{};
    std::array<uint32_t, CONFIG_STREAMS> stream_guests{}; // How many guests have each stream open.
    uint32_t guest_count = 0;                             // Admitted guests.
};

// Starts the pipeline's threads. Nothing is captured until a guest is admitted.
HostPipeline *host_create(const MorvekHostConfig &config, bool raw_audio_allowed, const HostCallbacks &callbacks,
                          void *opaque);

// Ends every guest with `reason` and waits for all threads.
void host_destroy(HostPipeline **pipeline, int32_t reason);

// Takes the connection and starts the guest's message thread, which admits the guest once it sends its configuration.
// `guest` gives the identity and permissions; the transport kind and the activity times are filled in here. With 64
// connections already running, the connection is refused and handed back: closing it may wait seconds for the peer, so
// the caller does that once it holds no lock.
[[nodiscard]] Connection host_add_connection(HostPipeline &pipeline, const MorvekGuest &guest, Connection connection);

// The threads take the new settings over as they get to them.
void host_set_config(HostPipeline &pipeline, const MorvekHostConfig &config);

// Unplugs the virtual controllers. A gamepad gets a new one with its next button.
void host_reset_gamepads(HostPipeline &pipeline);

// Replaces the approved applications: a JSON object with a member for each executable's path. Any other text approves
// none.
void host_set_approved_apps(HostPipeline &pipeline, const char *json);

// A kick ends any connected guest, admitted or not. The other two know admitted guests only. All answer -13011 when
// they find none.
int32_t host_kick_guest(HostPipeline &pipeline, uint32_t guest_id, int32_t reason);
int32_t host_set_permissions(HostPipeline &pipeline, uint32_t guest_id, const MorvekPermissions &permissions);

// A text that with its terminator exceeds 1 MiB is refused with -12011; else the result is the connection's.
int32_t host_send_user_data(HostPipeline &pipeline, uint32_t guest_id, uint32_t id, const char *text);

// The admitted guests that have not ended, in order of admission.
std::vector<MorvekGuest> host_list_guests(HostPipeline &pipeline);

// The connected peers that have not asked for admission yet, in the state GuestState::Connecting.
std::vector<MorvekGuest> host_list_joining(HostPipeline &pipeline);

// Takes no lock.
HostPipelineStatus host_get_status(const HostPipeline &pipeline);
