// Measures QDP beside a plain UDP loop with the same datagrams. Both ends are in this process, so they share a clock.
//     transport_probe DIRECT_ADDRESS LOSSY_ADDRESS
#include "core/status.h"
#include "tesqua/time.h"
#include "transport/nat.h"
#include "transport/qdp/qdp.h"

#include <winsock2.h>
#include <psapi.h>

#include <cstdio>
#include <deque>

namespace {

constexpr ProtoChannel VIDEO = ProtoChannel::Video0;
constexpr size_t RECORD_SIZE = QDP_RECORD_OVERHEAD + QDP_PLAINTEXT_SIZE;
constexpr size_t FRAME_SEGMENTS = 35; // 20 Mbit/s at 60 frames a second
constexpr size_t FRAME_SIZE = FRAME_SEGMENTS * QDP_SEGMENT_SIZE - QDP_LENGTH_SIZE;
constexpr uint32_t GIVE_UP_MS = 2000;

std::atomic<uint64_t> allocations;

void report(const char *subject, const char *figure, double value)
{
    printf("figure %s %s %f\n", subject, figure, value);
}

double percentile(std::vector<double> samples, double share)
{
    std::ranges::sort(samples);
    return samples.empty() ? 0 : samples[static_cast<size_t>(share * (samples.size() - 1))];
}

double processor_us()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    return (std::bit_cast<uint64_t>(kernel) + std::bit_cast<uint64_t>(user)) / 10.0;
}

double resident_mb()
{
    PROCESS_MEMORY_COUNTERS memory{};
    K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    return memory.WorkingSetSize / 1e6;
}

std::array<PeerLink, 2> open_links(const IpAddress &by_way_of)
{
    std::array<PeerLink, 2> links{PeerLink{.role = PeerRole::Host}, PeerLink{.role = PeerRole::Client}};
    for (PeerLink &link : links) {
        nat_socket_open(link.socket, 0);
        udp_set_buffer_sizes(link.socket, 5 * 1024 * 1024);
    }
    for (int end : {0, 1})
        links[end].path.peer = {by_way_of, udp_local_port(links[1 - end].socket)};
    return links;
}

// The two subjects: each sends a message from one of its ends, and receives one at an end.

struct Qdp {
    static constexpr const char *NAME = "qdp";

    explicit Qdp(const IpAddress &by_way_of)
    {
        const NatIdentity identity = nat_make_identity(TransportKind::Qdp);
        auto links = open_links(by_way_of);
        for (int end : {0, 1})
            qdp_create(ends[end], std::move(links[end]), identity.creds.fingerprint, 1);
    }

    void send(int end, Bytes message) { proto_write(*ends[end], VIDEO, {}, message); }

    bool receive(int end, MutableBytes message)
    {
        size_t length = 0;
        return proto_read(*ends[end], VIDEO, message, length, GIVE_UP_MS) == MORVEK_OK;
    }

    Connection ends[2];
};

// Every datagram starts like its message. A message of which one is lost is lost.
struct Plain {
    static constexpr const char *NAME = "plain";

    explicit Plain(const IpAddress &by_way_of) : ends{open_links(by_way_of)} {}

    void send(int end, Bytes message)
    {
        const size_t size =
            std::min(QDP_RECORD_OVERHEAD + QDP_HEADER_SIZE + QDP_LENGTH_SIZE + message.size(), RECORD_SIZE);
        QdpRecordBuffer datagram{};
        std::copy_n(message.begin(), sizeof(TSQ_Time), datagram.begin());
        for (uint64_t i = qdp_segment_count(message.size()); i > 0; i--)
            udp_send(ends[end].socket, Bytes{datagram}.first(size), ends[end].path);
    }

    bool receive(int end, MutableBytes message)
    {
        QdpRecordBuffer buffer;
        UdpDatagram datagram;
        for (uint64_t got = 0; got < qdp_segment_count(message.size());) {
            const bool more_likely = datagram.bytes.size() == RECORD_SIZE;
            datagram = {};
            if (!more_likely && !udp_wait(ends[end].socket, GIVE_UP_MS))
                return false;
            if (udp_receive(ends[end].socket, buffer, datagram) != MORVEK_OK)
                continue;
            got = std::equal(buffer.begin(), buffer.begin() + sizeof(TSQ_Time), message.begin()) ? got + 1 : 1;
            std::copy_n(buffer.begin(), sizeof(TSQ_Time), message.begin());
        }
        return true;
    }

    std::array<PeerLink, 2> ends;
};

template <typename Subject>
void measure_goodput(const IpAddress &address)
{
    constexpr int FRAMES = 1000, IN_FLIGHT = 20;
    Subject subject{address};
    std::vector<uint8_t> out(FRAME_SIZE), in(FRAME_SIZE);
    std::atomic<int> received = 0;
    Waitable progress;
    Thread reader{[&] {
        while (received < FRAMES && subject.receive(1, in)) {
            received++;
            progress.signal();
        }
    }};

    const uint64_t allocated = allocations;
    const double processor = processor_us();
    const TSQ_Time start = TSQ_GetTime();
    for (int sent = 0; sent < FRAMES; sent++) {
        while (sent - received >= IN_FLIGHT && progress.wait(GIVE_UP_MS)) {
        }
        subject.send(0, out);
    }
    reader.join();

    report(Subject::NAME, "goodput", 8.0 * received * FRAME_SIZE / ms_since(start) / 1000);
    report(Subject::NAME, "processor", (processor_us() - processor) / (FRAMES * FRAME_SEGMENTS));
    report(Subject::NAME, "allocations", static_cast<double>(allocations - allocated));
}

template <typename Subject>
void measure_round_trip(const IpAddress &address)
{
    constexpr int TRIPS = 2000;
    Subject subject{address};
    const Thread echo{[&] {
        std::array<uint8_t, PROTO_HEADER_SIZE> message{};
        for (int i = 0; i < TRIPS && subject.receive(1, message); i++)
            subject.send(1, message);
    }};

    std::array<uint8_t, PROTO_HEADER_SIZE> message{};
    std::vector<double> times;
    for (int i = 0; i < TRIPS; i++) {
        const TSQ_Time start = TSQ_GetTime();
        subject.send(0, message);
        subject.receive(0, message);
        times.push_back(1000 * ms_since(start));
    }
    report(Subject::NAME, "round_trip", percentile(times, 0.5));
}

template <typename Subject>
void measure_delivery(const IpAddress &address)
{
    constexpr int FRAMES = 600;
    Subject subject{address};
    std::vector<double> times;
    Thread reader{[&] {
        std::vector<uint8_t> frame(FRAME_SIZE);
        while (times.size() < FRAMES && subject.receive(1, frame))
            times.push_back(ms_since(ByteReader{frame}.u64le()));
    }};

    std::vector<uint8_t> frame(FRAME_SIZE);
    const TSQ_Time start = TSQ_GetTime();
    for (int i = 0; i < FRAMES; i++) {
        TSQ_Sleep(static_cast<uint32_t>(std::max(i * 1000.0 / 60 - ms_since(start), 0.0)));
        ByteWriter{frame}.u64le(TSQ_GetTime());
        subject.send(0, frame);
    }
    reader.join();

    report(Subject::NAME, "delivered", 100.0 * times.size() / FRAMES);
    report(Subject::NAME, "delivery_median", percentile(times, 0.5));
    report(Subject::NAME, "delivery_99", percentile(times, 0.99));
}

// The protocol alone, both ends, on a wire in memory that always holds `window` segments.
void measure_window(const char *figure, size_t window)
{
    struct End {
        QdpProtocol protocol;
        std::deque<std::vector<uint8_t>> wire;
        TSQ_Time epoch = TSQ_GetTime();
    };
    const auto send = [](Bytes record, void *end) -> int32_t {
        static_cast<End *>(end)->wire.emplace_back(record.begin(), record.end());
        return MORVEK_OK;
    };
    const auto now = [](void *end) { return static_cast<QdpTime>(QDP_MS * ms_since(static_cast<End *>(end)->epoch)); };
    const auto carry = [](End &from, End &to, size_t keep) {
        for (; from.wire.size() > keep; from.wire.pop_front()) {
            to.protocol.receive(from.wire.front());
            to.protocol.tick();
        }
    };

    const NatIdentity identity = nat_make_identity(TransportKind::Qdp);
    const auto host = std::make_unique<End>(), client = std::make_unique<End>();
    host->protocol.init({send, now, host.get()}, identity.creds.fingerprint, PeerRole::Host, 1);
    client->protocol.init({send, now, client.get()}, identity.creds.fingerprint, PeerRole::Client, 1);

    std::vector<uint8_t> message(QDP_SEGMENT_SIZE - QDP_LENGTH_SIZE);
    const TSQ_Time start = TSQ_GetTime();
    for (int i = 0; i < 200'000; i++) {
        size_t length;
        host->protocol.write(VIDEO, {}, message, 0);
        carry(*host, *client, window);
        carry(*client, *host, 0);
        client->protocol.read(VIDEO, message, length, 0);
    }
    report(Qdp::NAME, figure, 1000 * ms_since(start) / host->protocol.figures(VIDEO).packets_sent);
}

void measure_idle(const IpAddress &address)
{
    const Qdp warm_up{address};
    const double before = resident_mb();
    const Qdp idle{address};
    TSQ_Sleep(1000);
    report(Qdp::NAME, "resident", (resident_mb() - before) / std::size(idle.ends));
}

} // namespace

[[gnu::noinline]] void *operator new(size_t size)
{
    allocations++;
    return malloc(size);
}

[[gnu::noinline]] void operator delete(void *memory) noexcept
{
    free(memory);
}

[[gnu::noinline]] void operator delete(void *memory, size_t) noexcept
{
    free(memory);
}

int main(int, char **argv)
{
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    TSQ_SetTimerResolution(1);
    const IpAddress direct = *ip_parse(argv[1]), lossy = *ip_parse(argv[2]);

    measure_idle(direct);
    for (int run = 0; run < 3; run++) {
        measure_goodput<Plain>(direct);
        measure_goodput<Qdp>(direct);
        measure_round_trip<Plain>(direct);
        measure_round_trip<Qdp>(direct);
        measure_window("small_window", 16);
        measure_window("full_window", QDP_RING_SLOTS - 100);
    }
    measure_delivery<Plain>(lossy);
    measure_delivery<Qdp>(lossy);
}
