#include "transport/qdp/qdp.h"

#include "core/status.h"
#include "tesqua/time.h"

struct QdpContext {
    PeerLink link;
    TSQ_Time epoch = TSQ_GetTime();
    QdpProtocol protocol;
    Thread thread;
};

namespace {

QdpContext &context_of(void *opaque)
{
    return *static_cast<QdpContext *>(opaque);
}

int32_t link_send(Bytes record, void *opaque)
{
    const PeerLink &link = context_of(opaque).link;
    return udp_send(link.socket, record, link.path);
}

QdpTime link_now(void *opaque)
{
    return static_cast<QdpTime>(ms_since(context_of(opaque).epoch) * QDP_MS);
}

// A full segment is rarely the last of its message: `more_likely` saves the wait before the next one.
int32_t qdp_read_packet(QdpContext &context, bool &more_likely)
{
    QdpRecordBuffer buffer;
    UdpDatagram datagram;
    const int32_t code = udp_receive(context.link.socket, buffer, datagram);
    more_likely = datagram.bytes.size() == QDP_RECORD_OVERHEAD + QDP_PLAINTEXT_SIZE;
    if (code != MORVEK_OK)
        return code;
    return context.link.answer_late_check(datagram.bytes) ? MORVEK_WRN_TIMEOUT
                                                          : context.protocol.receive(datagram.bytes);
}

void qdp_thread(QdpContext &context)
{
    QdpFailureLog failures;
    bool more_likely = false;

    while (context.protocol.status() == MORVEK_OK) {
        const auto wait_ms = static_cast<uint32_t>((context.protocol.tick() + QDP_MS - 1) / QDP_MS);
        if (!more_likely && !udp_wait(context.link.socket, wait_ms))
            continue;

        const int32_t code = qdp_read_packet(context, more_likely);
        if (code != MORVEK_OK && code != MORVEK_WRN_TIMEOUT)
            failures.report(__func__, code, link_now(&context));
        if (code <= MORVEK_ERR_SOCKET)
            TSQ_Sleep(1);
    }
}

int32_t qdp_read(void *context, ProtoChannel channel, MutableBytes buffer, size_t &length, uint32_t timeout_ms)
{
    return context_of(context).protocol.read(channel, buffer, length, timeout_ms);
}

int32_t qdp_write(void *context, ProtoChannel channel, Bytes header, Bytes data, uint32_t timeout_ms)
{
    return context_of(context).protocol.write(channel, header, data, timeout_ms);
}

void qdp_destroy(void *opaque)
{
    const std::unique_ptr<QdpContext> context{&context_of(opaque)};
    context->protocol.end(MORVEK_ERR_CLOSED);
}

constexpr TransportOps QDP_OPS{TransportKind::Qdp, qdp_read, qdp_write, qdp_destroy};

} // namespace

int32_t qdp_create(Connection &connection, PeerLink link, const char *key, uint32_t congestion_level)
{
    auto context = std::make_unique<QdpContext>();
    context->link = std::move(link);

    const QdpLink io{link_send, link_now, context.get()};
    if (const int32_t code = context->protocol.init(io, key, context->link.role, congestion_level); code != MORVEK_OK)
        return code;

    context->thread = Thread{[&running = *context] { qdp_thread(running); }};
    connection = proto_create(QDP_OPS, context.release());
    return MORVEK_OK;
}

QdpProtocol &qdp_protocol(QdpContext &context)
{
    return context.protocol;
}
