// What an SDK instance is made of. Only src/session/ sees this.
//
// Threads: the application's, one NAT thread per half, and the threads of the client streams and the host pipeline.
// Each half has one lock, and the two are never held together. The NAT callbacks take it; the callbacks of the streams
// and the pipeline never do, because their threads are joined by whoever has taken them out of the instance. The NAT
// contexts and the attachments lock themselves and are innermost.
#pragma once

#include "client/streams.h"
#include "session/client.h"
#include "session/host.h"
#include "tesqua/queue.h"
#include "tesqua/thread.h"
#include "tesqua/time.h"
#include "transport/nat.h"

#include <atomic>
#include <memory>
#include <unordered_map>

constexpr uint32_t SDK_EVENT_QUEUE_LENGTH = 100;
// A guest's user data waits in a queue of its own, where each guest may have this much at a time, so that a guest who
// sends a flood of it neither pushes out the others' nor the news of guests coming and going.
constexpr uint32_t SDK_USER_DATA_PER_GUEST = 8;
constexpr uint32_t SDK_USER_DATA_QUEUE_LENGTH = SDK_USER_DATA_PER_GUEST * HOST_MAX_CONNECTIONS;

// The data that waits for its event to be handled.
struct Attachments {
    Mutex lock;
    std::unordered_map<uint32_t, std::vector<uint8_t>> buffers;
    uint32_t last_serial = 0;
};

struct ClientAttempt {
    char id[ATTEMPT_ID_SIZE]{};
    TSQ_Time start = 0;
};

// A connection that has come up. It has its own copy of the attempt, as it may still be closing when the next begins.
struct ClientConnection {
    MorvekInstance &instance;
    const ClientAttempt attempt;
    std::atomic<bool> end_reported{false};
    UniqueClientStreams streams{};
};

struct ClientHalf {
    RWLock lock;
    Queue events = queue_create<MorvekClientEvent>(SDK_EVENT_QUEUE_LENGTH);
    int32_t state = CLIENT_IDLE;
    bool answer_pending = false;
    ClientAttempt attempt;
    MorvekClientConfig config;
    std::unique_ptr<ClientConnection> connection;
    Nat nat;
};

struct HostHalf {
    RWLock lock;
    Queue events = queue_create<MorvekHostEvent>(SDK_EVENT_QUEUE_LENGTH); // all but user data
    Queue user_data = queue_create<MorvekHostEvent>(SDK_USER_DATA_QUEUE_LENGTH);
    Mutex user_data_lock;                                     // innermost but for the attachments'
    std::unordered_map<uint32_t, uint32_t> user_data_waiting; // for each guest id, under user_data_lock
    MorvekHostConfig config;
    HostPipeline *pipeline = nullptr;
    std::atomic<bool> hosting{false}; // for the signaling thread, which must not wait for a host that is stopping
    std::atomic<uint32_t> guest_count{0};
    std::atomic<uint32_t> last_guest_id{0};
    Nat nat;
};

struct MorvekInstance {
    std::atomic<uint32_t> cg_level{0};
    std::atomic<bool> raw_audio{false};
    uint32_t com_thread = 0; // the thread that MorvekInit() joined to an apartment
    Attachments attachments;
    ClientHalf client;
    HostHalf host;
};

// Keeps a copy of the data under a new serial number.
uint32_t sdk_attach(MorvekInstance &instance, std::span<const uint8_t> data);

// A full queue drops the event with what it has attached, and gives MORVEK_WRN_CONTINUE.
int32_t sdk_client_push_event(MorvekInstance &instance, const MorvekClientEvent &event);
int32_t sdk_host_push_event(MorvekInstance &instance, const MorvekHostEvent &event);

// Frees what an event that nobody will handle has attached.
void sdk_discard_event(MorvekInstance &instance, const MorvekClientEvent &event);
void sdk_discard_event(MorvekInstance &instance, const MorvekHostEvent &event);

// What the offer of a new attempt tells the host.
struct ClientOffer {
    std::string attempt_id;
    TransportKind transport;
    MorvekCreds creds;
};

// Takes the client half from idle to connecting. Nothing when it is not idle.
std::optional<ClientOffer> sdk_client_begin_attempt(MorvekInstance &instance, const MorvekClientConfig &config);

// Empty while the half is idle.
std::string sdk_client_attempt_id(MorvekInstance &instance);
