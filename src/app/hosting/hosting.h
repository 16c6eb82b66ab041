// The application's side of hosting. The context keeps the hosting settings for the life of the application and owns
// the current run: an SDK instance with its signaling client and metrics recorder. Its thread answers the guests'
// requests, shares the clipboard, kicks idle guests and restarts the run when the settings need it; a second thread
// keeps the UPnP mapping in step.
//
// Every call but hosting_destroy may come from any thread and does its own locking. Calls that need a run do nothing
// without one.
#pragma once

#include "core/snapshots.h"
#include "host/pipeline.h"
#include "session/events.h"
#include "tesqua/text.h"
#include "transport/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct HostingContext;
struct MetricsRecorder;

// What does not change while the application runs.
struct HostingIdentity {
    std::string device_id;
    uint32_t loader_version = 0;
    uint32_t service_version = 0;
    std::string data_folder;
};

// For the tray. The title may be empty.
struct HostingNotice {
    std::string title;
    std::string text;
};

// Text that a guest copied. Whoever puts it on the clipboard calls hosting_note_clipboard.
struct HostingClipboard {
    std::string text;
};

// A guest connected (`code` is 0), failed to, or left. Trivially copyable, and refers to nothing.
struct HostingGuestChange {
    MorvekGuest guest;
    int32_t code;
    bool disconnected;
};

struct HostingGuestWaiting {
    uint32_t user_id;
    std::string name;
};

// Settings that the owner changed from a client: to be stored, and then handed back through host_apply_config.
struct HostingSettings {
    MorvekHostConfig config;
};

using HostingEvent =
    std::variant<HostingNotice, HostingClipboard, HostingGuestChange, HostingGuestWaiting, HostingSettings>;

// What hosting knows when a guest has connected, failed to, or left. Valid for the call only.
struct HostingGuestReport {
    const HostGuestEvent &event;
    std::string guest_peer_id;
    uint32_t guest_count; // Of those connected now.
    const std::string &api_host;
    const Secret &session_id;
    uint32_t user_id;
    const std::string &channel;
    const MorvekHostConfig &config;
    MetricsRecorder *metrics;
};

// For the session reports. Called on the hosting thread, and must not call back into the context. Either may be null.
struct HostingReporter {
    void (*on_guest_changed)(const HostingGuestReport &report, void *opaque);
    void (*on_settings_asked)(void *opaque); // A guest's stream is set up, or has changed.
    void *opaque;
};

// Starts both threads, but no run.
HostingContext *hosting_create(const HostingIdentity &identity, const HostingReporter &reporter = {});

// Ends the run as a log-out does and waits for the threads.
void hosting_destroy(HostingContext **context);

// The oldest event for the user interface, without waiting. At most 100 are kept.
std::optional<HostingEvent> hosting_next_event(HostingContext &context);

// The run.

// Starts a run unless one exists. -1 while the session id, the signaling host or the API host is unknown.
int32_t host_session_start(HostingContext &context);

// Ends the run; its guests get `code` as the reason.
void host_session_stop(HostingContext &context, int32_t code);

// The first of the ports that guests are connected from; 0 without a run.
uint16_t hosting_current_port(HostingContext &context);

// Settings. Those marked "restarts" begin a new run when they change, as soon as no guest is connected.

// Restarts for the echo cancellation, the audio device and the kind and back end of the gamepads.
void host_apply_config(HostingContext &context, const MorvekHostConfig &config, const wscfg &identity);

// The approved applications, as the JSON text of whitelist.txt.
void host_set_app_filter(HostingContext &context, const std::string &json);

void hosting_set_session_id(HostingContext &context, const std::string &session_id); // Restarts.
void hosting_set_network(HostingContext &context, const MorvekConfig &config);       // Restarts.
void hosting_set_port(HostingContext &context, uint16_t port, bool upnp);            // Restarts.
void hosting_set_api_host(HostingContext &context, const std::string &host);
void hosting_set_signal_host(HostingContext &context, const std::string &host);
void hosting_set_extra_address(HostingContext &context, const std::string &address);
void hosting_set_clipboard_share(HostingContext &context, bool share);
void hosting_set_idle_kick(HostingContext &context, uint32_t minutes); // 0 never kicks.

// Connected guests get the text at once, later ones when they connect.
void hosting_set_watermark(HostingContext &context, const std::string &text);

// For the session reports.
void hosting_set_channel(HostingContext &context, const std::string &channel);
void hosting_set_user_id(HostingContext &context, uint32_t user_id);

// The application itself wrote to the clipboard: its present content is not to be sent to guests.
void hosting_note_clipboard(HostingContext &context);

// Guests.

void hosting_reset_gamepads(HostingContext &context);

// `state_mask` combines the waiting and the connected state; connected guests come first.
std::vector<MorvekGuest> host_get_guests(HostingContext &context, uint32_t state_mask);

// Lets a waiting guest in or turns it away.
void hosting_answer_guest(HostingContext &context, const MorvekGuest &guest, bool approved);

void hosting_kick_guest(HostingContext &context, uint32_t guest_id);

// Also tells the signaling server.
void hosting_set_permissions(HostingContext &context, uint32_t guest_id, const MorvekPermissions &permissions);

DisplayStatus hosting_display_status(HostingContext &context);
