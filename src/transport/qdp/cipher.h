// QDP's records: AES-128-GCM behind a header that looks like DTLS 1.2 application data.
//
// Both directions share one key and salt. The host counts its records from the upper half of the counter's range and
// the client from the lower, so that the two never share a nonce. A host that counts from 1 is still heard; against it
// the client cannot tell its own records, sent back at it, from the host's.
#pragma once

#include "tesqua/crypto.h"
#include "transport/qdp/wire.h"

#include <atomic>

constexpr size_t QDP_RECORD_OVERHEAD = 29;
constexpr size_t QDP_RECORD_MAX = 2000;

using QdpRecordBuffer = std::array<uint8_t, QDP_RECORD_MAX>;

class QdpCipher {
public:
    // Each lane may be used by one thread at a time, so that senders don't wait for each other.
    static constexpr size_t THREAD_LANE = 0;
    static constexpr size_t channel_lane(size_t channel) { return 1 + channel; }

    // The key is 64 hex digits.
    int32_t init(const char *key, PeerRole role);

    int32_t seal(size_t lane, Bytes plaintext, QdpRecordBuffer &buffer, Bytes &record);

    // One thread at a time. A record whose counter no sender reaches is refused, and changes nothing.
    int32_t open(Bytes record, QdpRecordBuffer &buffer, Bytes &plaintext);

private:
    using Nonce = std::array<uint8_t, TSQ_AESGCM_NONCE_SIZE>;

    Nonce nonce(uint64_t counter) const;

    std::array<AesGcm, 1 + PROTO_CHANNEL_COUNT> sealers_;
    AesGcm opener_;
    std::array<uint8_t, 4> salt_{};
    PeerRole role_ = PeerRole::Client;
    std::atomic<uint64_t> counter_ = 0;
    bool peer_in_other_half_ = false;
};
