// The hosting context's own records.
//
// hosting_lock guards the settings and the pointer to the run: whoever uses the run holds it for reading, and whoever
// changes either holds it for writing. The signaling thread is joined under that lock and so never takes it; its
// callbacks use only their own run, which outlives them. events_lock is a leaf.
#pragma once

#include "app/hosting/hosting.h"
#include "app/hosting/status_repeater.h"
#include "app/hosting/upnp_watch.h"
#include "session/host.h"
#include "session/metrics.h"
#include "session/signal.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "transport/control.h"

#include <array>
#include <atomic>
#include <deque>
#include <memory>

// Hosting from one start to the next stop.
struct HostingRun {
    explicit HostingRun(HostingContext &owner);
    HostingRun(const HostingRun &) = delete;
    HostingRun &operator=(const HostingRun &) = delete;
    ~HostingRun();

    HostingContext &context;
    const uint16_t port; // The first of those that guests are connected from.
    UniqueInstance sdk;
    UniqueMetricsRecorder metrics;
    SignalClient *signal = nullptr; // Owned. Its callbacks read this until they have ended.
    bool restart_pending = false;

    // The hosting thread's.
    uint32_t passes_with_guests = 0;
    bool settings_asked = false; // In this pass.
    StatusRepeater display_status;
    std::array<StatusRepeater, VIDEO_STREAM_COUNT> stream_states;
};

struct HostingContext {
    HostingIdentity identity;
    HostingReporter reporter;

    RWLock hosting_lock;
    Secret session_id;
    std::string signal_host;
    std::string api_host;
    std::string extra_address;
    std::string app_filter_text;
    std::string watermark;
    std::string channel;
    uint32_t user_id = 0;
    MorvekConfig sdk_config;
    MorvekHostConfig host_config;
    wscfg ws_config;
    uint16_t upnp_port = 0;
    bool upnp_enabled = false;
    bool clipboard_share = false;
    uint32_t idle_kick_minutes = 0;
    std::unique_ptr<HostingRun> run;

    std::atomic<uint32_t> clipboard_seq; // The clipboard's content up to this number is not for guests.

    Mutex events_lock;
    std::deque<HostingEvent> events;

    UpnpWatch upnp_watch;
    Waitable stop;
    Thread thread;
};

// False, and the event is lost, when the user interface has not kept up.
bool hosting_push_event(HostingContext &context, HostingEvent event);

// For both, the caller holds hosting_lock for writing.
int32_t hosting_begin_run(HostingContext &context);
void hosting_end_run(HostingContext &context, int32_t reason);

// For the rest, the caller holds it in either way.

MorvekHostStatus hosting_status(const HostingRun &run);
std::vector<MorvekGuest> hosting_connected_guests(const HostingRun &run);
void hosting_send(const HostingRun &run, const MorvekGuest &guest, UserDataId id, const std::string &text);

// To every connected guest, whatever becomes of it with the others.
void host_broadcast_user_data(const HostingRun &run, UserDataId id, const std::string &text);

// Acts on what the SDK has to report.
void host_process_events(HostingRun &run);

void host_thread(HostingContext &context);
