#include "client/send.h"

#include "client/threads.h"
#include "core/status.h"

namespace {

std::optional<MouseMotionInput> motion_to_stream(ClientStreams &streams, MouseMotionInput motion)
{
    if (motion.stream >= VIDEO_STREAM_COUNT)
        return std::nullopt;

    const StreamView view = client_view(streams, motion.stream);
    if (!motion.relative)
        streams.pointer_in_view = client_point_in_view(view, motion.x, motion.y);
    if (!motion.relative || motion.synthetic) {
        motion.x = client_map_x(view, motion.x, motion.relative);
        motion.y = client_map_y(view, motion.y, motion.relative);
    }
    return motion;
}

template <typename Input>
int32_t send_mapped(ClientStreams &streams, const std::optional<Input> &input)
{
    return input ? client_send(streams, StreamInput{*input}) : MORVEK_ERR_BAD_INPUT;
}

} // namespace

int32_t client_send(ClientStreams &streams, const GuestMessage &message)
{
    const int32_t result = proto_send_to_host(*streams.connection, message);
    std::lock_guard guard{streams.status_lock};
    proto_metrics(*streams.connection, ProtoChannel::Control, ProtoSide::Sending, streams.status.self.control);
    return result;
}

int32_t client_send_input(ClientStreams &streams, const StreamInput &input)
{
    if (const auto *motion = std::get_if<MouseMotionInput>(&input))
        return send_mapped(streams, motion_to_stream(streams, *motion));
    if (const auto *pen = std::get_if<PenInput>(&input))
        return send_mapped(streams, client_pen_to_stream(streams, *pen));

    const auto *key = std::get_if<KeyInput>(&input);
    const auto *button = std::get_if<MouseButtonInput>(&input);
    if ((key && key->code == 0) || (button && button->pressed && !streams.pointer_in_view))
        return MORVEK_OK;
    return client_send(streams, input);
}

int32_t client_send_device_report(ClientStreams &streams, uint8_t stream, DeviceAddress device,
                                  const DeviceRecord &record)
{
    return client_send(streams, DeviceReportMessage{stream, device, record});
}

std::optional<PenInput> client_pen_to_stream(ClientStreams &streams, PenInput pen)
{
    const auto position = motion_to_stream(streams, {.x = pen.x, .y = pen.y, .stream = pen.stream});
    if (!position)
        return std::nullopt;
    pen.x = static_cast<uint16_t>(position->x);
    pen.y = static_cast<uint16_t>(position->y);
    return pen;
}
