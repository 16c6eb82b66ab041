// The threads of the client streams, and what they have in common. Only src/client/ sees this.
#pragma once

#include "client/streams.h"
#include "tesqua/bytes.h"
#include "tesqua/time.h"

void client_video_thread(ClientStreams &streams, uint8_t index);
void client_audio_recv_thread(ClientStreams &streams);
void client_ctrl_thread(ClientStreams &streams);
void client_mic_thread(ClientStreams &streams);

StreamView client_view(ClientStreams &streams, uint8_t index);

// Reads one channel into a buffer of its own, and keeps that channel's figures in the status up to date.
class ChannelReader {
public:
    ChannelReader(ClientStreams &streams, ProtoChannel channel, MorvekMetrics &metrics, size_t capacity);

    // The message lives until the next read.
    int32_t read(uint32_t timeout_ms, Bytes &message);

private:
    ClientStreams &streams_;
    const ProtoChannel channel_;
    MorvekMetrics &metrics_;
    const size_t capacity_;
    const std::unique_ptr<uint8_t[]> buffer_;
};

// For a thread that has failed, until the connection closes. The host goes on sending, and what nobody read would be
// resent for ever over QDP, and end the whole connection over SCTP.
void client_discard_channel(ClientStreams &streams, ProtoChannel channel);

// Averages the time that decoding takes, for the status and now and then for the host.
struct DecodeLatency {
    MorvekMetrics &metrics;
    const MediaKind kind;
    const uint8_t stream;
    const uint32_t report_interval; // in decoded packets
    uint32_t count = 0;
    double average_ms = 0;
};

void client_note_latency(ClientStreams &streams, DecodeLatency &latency, TSQ_Time decode_start);
