// What the client sends on the control channel. Any thread; results are the connection's.
#pragma once

#include "client/streams.h"

#include <optional>

int32_t client_send(ClientStreams &streams, const GuestMessage &message);

// Maps positions from window units to the stream's pixels. A key without a code, and a press beside the picture, are
// not sent and give MORVEK_OK; input for a stream that cannot exist gives MORVEK_ERR_BAD_INPUT.
int32_t client_send_input(ClientStreams &streams, const StreamInput &input);

int32_t client_send_device_report(ClientStreams &streams, uint8_t stream, DeviceAddress device,
                                  const DeviceRecord &record);

// The sample with its position in stream pixels; nothing when its stream cannot exist.
std::optional<PenInput> client_pen_to_stream(ClientStreams &streams, PenInput pen);
