// Threads: the connection's own (which receives), the SCTP stack's timer thread, the writers, and one reader for each
// channel. Locks, outermost first: the send mutex, the stack's locks, then the DTLS mutex or one inbox's mutex.
#include "transport/sctp/sctpp.h"

#include "core/log.h"
#include "core/status.h"
#include "tesqua/dtls.h"
#include "tesqua/thread.h"
#include "tesqua/time.h"
#include "transport/sctp/stack.h"
#include "transport/silence.h"

#include <deque>

namespace {

constexpr uint32_t DTLS_MTU = 1212;
constexpr size_t PACKET_MIN = 512; // the smallest path MTU that the stack takes
constexpr size_t RECORD_MAX = 2000;
constexpr uint32_t POLL_MS = 30;
constexpr size_t QUEUE_MAX = 1000; // messages

// The stack hands over whatever arrives, so only this keeps a peer from filling the memory through an unread channel.
constexpr size_t INBOX_BYTES_MAX = 64 * 1024 * 1024;

using Message = std::vector<uint8_t>;
using RecordBuffer = std::array<uint8_t, RECORD_MAX>;

struct Inbox {
    Mutex mutex;
    Cond arrived;
    std::deque<Message> messages;
    Message partial;
    size_t bytes = 0; // of both
};

struct SctppContext {
    PeerLink link;
    std::atomic<int32_t> status = MORVEK_OK;

    Mutex dtls_mutex;
    Dtls dtls;
    bool verified = false; // the thread's

    std::array<Inbox, PROTO_CHANNEL_COUNT> inboxes;

    Mutex send_mutex;
    bool connected = false;
    std::array<std::deque<Message>, PROTO_CHANNEL_COUNT> early; // written before the association was up

    Unique<SctpAssociation *, sctp_association_destroy> association;
    Thread thread;
};

SctppContext &context_of(void *opaque)
{
    return *static_cast<SctppContext *>(opaque);
}

void end(SctppContext &context, int32_t code)
{
    int32_t running = MORVEK_OK;
    context.status.compare_exchange_strong(running, code);
    for (Inbox &inbox : context.inboxes) {
        std::lock_guard lock{inbox.mutex};
        inbox.arrived.signal();
    }
}

// A record that could not be sent is like one that was lost, and no reason to fail a handshake.
bool sctpp_network_write(const void *record, size_t size, void *opaque)
{
    const PeerLink &link = context_of(opaque).link;
    if (const int32_t code = udp_send(link.socket, {static_cast<const uint8_t *>(record), size}, link.path))
        log_failure("network_sendmsg", code);
    return true;
}

void on_packet(Bytes packet, void *opaque)
{
    SctppContext &context = context_of(opaque);
    RecordBuffer record;
    size_t size = 0;
    std::lock_guard lock{context.dtls_mutex};
    if (TSQ_DTLSEncrypt(context.dtls, packet.data(), packet.size(), record.data(), record.size(), &size))
        sctpp_network_write(record.data(), size, &context);
}

// False when there is no room.
bool deliver(Inbox &inbox, Bytes data, bool message_complete)
{
    std::lock_guard lock{inbox.mutex};
    if (inbox.messages.size() == QUEUE_MAX || inbox.bytes + data.size() > INBOX_BYTES_MAX ||
        inbox.partial.size() + data.size() > PROTO_MESSAGE_MAX)
        return false;

    inbox.bytes += data.size();
    inbox.partial.insert(inbox.partial.end(), data.begin(), data.end());
    if (message_complete) {
        inbox.messages.push_back(std::exchange(inbox.partial, {}));
        inbox.arrived.signal();
    }
    return true;
}

// The peer has been told that the message arrived, so a connection that cannot keep it is no longer reliable.
void on_data(uint16_t stream, Bytes data, bool message_complete, void *opaque)
{
    SctppContext &context = context_of(opaque);
    if (stream < PROTO_CHANNEL_COUNT && !deliver(context.inboxes[stream], data, message_complete))
        end(context, MORVEK_ERR_SCTP_OVERFLOW);
}

// A packet that no record can carry would be lost each time it is sent again, so the stack is told what fits.
void fit_packets(SctppContext &context)
{
    std::unique_lock lock{context.dtls_mutex};
    const size_t room = TSQ_DTLSMaxMessage(context.dtls);
    lock.unlock();
    if (room < PACKET_MIN) {
        app_log(LOG_INFO, "The security provider carries at most %zu bytes in a record, too few for SCTP", room);
        end(context, MORVEK_ERR_SCTP_SETUP);
    } else {
        sctp_limit_packets(*context.association, static_cast<uint32_t>(room));
    }
}

void handshake(SctppContext &context, Bytes record)
{
    std::unique_lock lock{context.dtls_mutex};
    const TSQ_Async result =
        TSQ_DTLSHandshake(context.dtls, record.data(), record.size(), sctpp_network_write, &context);
    lock.unlock();

    // Anyone can send a handshake record, so none can end a connection whose peer is verified.
    if (result == TSQ_Async::Done && !context.verified) {
        context.verified = true;
        fit_packets(context);
    } else if (result == TSQ_Async::Failed && !context.verified)
        end(context, MORVEK_ERR_SCTP_HANDSHAKE);
}

// Returns whether the record was the peer's.
bool take_record(SctppContext &context, Bytes record)
{
    RecordBuffer packet;
    size_t size = 0;
    {
        std::lock_guard lock{context.dtls_mutex};
        if (!TSQ_DTLSDecrypt(context.dtls, record.data(), record.size(), packet.data(), packet.size(), &size))
            return false;
    }
    sctp_input(*context.association, Bytes{packet}.first(size));
    return true;
}

// Returns whether the association is up and has taken every early message. What it has no room for yet stays queued.
bool flush_early(SctppContext &context)
{
    std::lock_guard lock{context.send_mutex};
    context.connected = sctp_open(*context.association);
    if (!context.connected)
        return false;

    bool flushed = true;
    for (uint16_t stream = 0; stream < PROTO_CHANNEL_COUNT; stream++) {
        std::deque<Message> &queue = context.early[stream];
        while (!queue.empty() && sctp_send(*context.association, stream, queue.front()))
            queue.pop_front();
        flushed &= queue.empty();
    }
    return flushed;
}

void sctpp_thread(SctppContext &context)
{
    TSQ_Time last_data = TSQ_GetTime();
    bool flushed = false;
    RecordBuffer buffer;

    while (context.status == MORVEK_OK) {
        if (!context.verified)
            handshake(context, {});
        if (context.verified && !flushed)
            flushed = flush_early(context);
        if (const int32_t code = silence_status(ms_since(last_data)); code != MORVEK_OK)
            end(context, code);
        if (!udp_wait(context.link.socket, POLL_MS))
            continue;

        UdpDatagram datagram;
        if (const int32_t code = udp_receive(context.link.socket, buffer, datagram); code != MORVEK_OK) {
            if (code < MORVEK_OK) {
                log_failure("network_recvmsg", code);
                TSQ_Sleep(1);
            }
            continue;
        }

        const Bytes record = datagram.bytes;
        if (context.link.answer_late_check(record))
            continue;
        if (TSQ_DTLSIsHandshake(record.data(), record.size()))
            handshake(context, record);
        else if (context.verified && TSQ_DTLSIsApplicationData(record.data(), record.size()) &&
                 take_record(context, record))
            last_data = TSQ_GetTime();
    }
}

int32_t sctpp_read(void *opaque, ProtoChannel channel, MutableBytes buffer, size_t &length, uint32_t timeout_ms)
{
    SctppContext &context = context_of(opaque);
    Inbox &inbox = context.inboxes[static_cast<size_t>(channel)];
    const TSQ_Time start = TSQ_GetTime();

    std::unique_lock lock{inbox.mutex};
    while (context.status == MORVEK_OK && inbox.messages.empty()) {
        const double left = std::min<double>(timeout_ms - ms_since(start), INT32_MAX - 1);
        if (left <= 0)
            return MORVEK_WRN_TIMEOUT;
        inbox.arrived.wait(inbox.mutex, static_cast<int32_t>(left) + 1);
    }
    if (context.status != MORVEK_OK)
        return context.status;
    const Message message = std::move(inbox.messages.front());
    inbox.messages.pop_front();
    inbox.bytes -= message.size();
    lock.unlock();

    ByteWriter out{buffer};
    out.bytes(message);
    length = out.size();
    return out.ok() ? MORVEK_OK : MORVEK_ERR_BUFFER_TOO_SMALL;
}

int32_t sctpp_write(void *opaque, ProtoChannel channel, Bytes header, Bytes data, uint32_t)
{
    SctppContext &context = context_of(opaque);
    Message message(header.size() + data.size());
    ByteWriter out{message};
    out.bytes(header);
    out.bytes(data);
    if (context.status != MORVEK_OK || message.empty())
        return context.status;

    const auto stream = static_cast<uint16_t>(channel);
    std::lock_guard lock{context.send_mutex};
    if (context.connected && context.early[stream].empty())
        return sctp_send(*context.association, stream, message) ? MORVEK_OK : MORVEK_ERR_SCTP_SEND;
    if (context.early[stream].size() == QUEUE_MAX || message.size() > PROTO_MESSAGE_MAX)
        return MORVEK_ERR_SCTP_SEND;
    context.early[stream].push_back(std::move(message));
    return MORVEK_OK;
}

void sctpp_destroy(void *opaque)
{
    const std::unique_ptr<SctppContext> context{&context_of(opaque)};
    end(*context, MORVEK_ERR_CLOSED);
}

constexpr TransportOps SCTP_OPS{TransportKind::Sctp, sctpp_read, sctpp_write, sctpp_destroy};

} // namespace

int32_t sctpp_create(Connection &connection, PeerLink link, const TSQ_Cert *cert, const char *peer_fingerprint)
{
    if (!cert || !peer_fingerprint || !*peer_fingerprint)
        return MORVEK_ERR_SCTP_SETUP;

    auto context = std::make_unique<SctppContext>();
    context->link = std::move(link);
    const bool client = context->link.role == PeerRole::Client;

    // The side that made the offer waits in both handshakes.
    const TSQ_DTLSRole role = client ? TSQ_DTLSRole::Server : TSQ_DTLSRole::Client;
    context->dtls.reset(TSQ_DTLSCreate(cert, peer_fingerprint, DTLS_MTU, role));
    if (!context->dtls)
        return MORVEK_ERR_SCTP_SETUP;

    const SctpCallbacks callbacks{on_packet, on_data, context.get()};
    if (const int32_t code = sctp_association_create(context->association.put(), client, callbacks); code != MORVEK_OK)
        return code;

    context->thread = Thread{[&running = *context] { sctpp_thread(running); }};
    connection = proto_create(SCTP_OPS, context.release());
    return MORVEK_OK;
}
