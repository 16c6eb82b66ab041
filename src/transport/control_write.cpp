#include "tesqua/bytes.h"
#include "transport/control.h"
#include "transport/control_layout.h"

#include <cstring>

namespace {

ControlFrame bare(ControlType type, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0)
{
    return proto_write_header({a, b, c, type});
}

ControlFrame with_payload(ControlType type, uint32_t b, uint32_t c, Bytes payload)
{
    ControlFrame frame = bare(type, static_cast<uint32_t>(payload.size()), b, c);
    frame.borrowed = payload;
    return frame;
}

ControlFrame with_copy(ControlType type, uint32_t b, uint32_t c, Bytes payload)
{
    ControlFrame frame = bare(type, static_cast<uint32_t>(payload.size()), b, c);
    frame.owned.assign(payload.begin(), payload.end());
    return frame;
}

Bytes with_nul(const char *text)
{
    return bytes_of({text, strlen(text) + 1});
}

// A writer for what follows the header in the frame's head.
ByteWriter extend(ControlFrame &frame, size_t head_size)
{
    frame.head_size = head_size;
    return ByteWriter{std::span{frame.head_bytes}.subspan(PROTO_HEADER_SIZE, head_size - PROTO_HEADER_SIZE)};
}

uint32_t pack(uint16_t high, uint16_t low)
{
    return uint32_t{high} << 16 | low;
}

ControlFrame frame_of(const KeyInput &key)
{
    return bare(ControlType::Key, key.code, key.modifiers, key.pressed);
}

ControlFrame frame_of(const MouseButtonInput &input)
{
    return bare(ControlType::MouseButton, static_cast<uint32_t>(input.button), input.pressed);
}

ControlFrame frame_of(const MouseWheelInput &wheel)
{
    return bare(ControlType::MouseWheel, wheel.x, wheel.y);
}

ControlFrame frame_of(const MouseMotionInput &motion)
{
    if (motion.stream == 0)
        return bare(ControlType::MouseMotion, motion.relative, motion.x, motion.y);
    return bare(ControlType::PackedMotion, (motion.stream & PACKED_STREAM_MASK) << 1 | motion.relative,
                pack(static_cast<uint16_t>(motion.y), static_cast<uint16_t>(motion.x)));
}

ControlFrame frame_of(const GamepadButtonInput &input)
{
    return bare(ControlType::GamepadButton, input.gamepad, input.pressed, input.button);
}

ControlFrame frame_of(const GamepadAxisInput &input)
{
    return bare(ControlType::GamepadAxis, input.gamepad, input.value, input.axis);
}

ControlFrame frame_of(const GamepadUnplugInput &input)
{
    return bare(ControlType::GamepadUnplug, 0, 0, input.gamepad);
}

ControlFrame frame_of(const GamepadStateInput &state)
{
    ControlFrame frame = bare(ControlType::GamepadState, state.gamepad);
    ByteWriter out = extend(frame, GAMEPAD_STATE_SIZE);
    out.zeros(HEADER_PADDING);
    out.u16be(state.buttons);
    for (int16_t axis : {state.left_x, state.left_y, state.right_x, state.right_y})
        out.u16be(axis);
    out.u8(state.left_trigger);
    out.u8(state.right_trigger);
    return frame;
}

ControlFrame frame_of(const ResetInput &)
{
    return bare(ControlType::InputReset);
}

ControlFrame frame_of(const PenInput &pen)
{
    const uint32_t c = uint32_t{pen.stream} << 24 | static_cast<uint8_t>(pen.tilt_x) << 16 |
                       static_cast<uint8_t>(pen.tilt_y) << 8 | static_cast<uint8_t>(pen.flags);
    return bare(ControlType::Pen, pack(pen.x, pen.y), pack(pen.pressure, pen.rotation), c);
}

ControlFrame frame_of(const StreamInput &input)
{
    return std::visit([](const auto &body) { return frame_of(body); }, input);
}

ControlFrame frame_of(const DisconnectMessage &message)
{
    return bare(ControlType::Disconnect, message.reason);
}

ControlFrame frame_of(const UserDataMessage &message)
{
    return with_payload(ControlType::UserData, static_cast<uint32_t>(message.id), 0, with_nul(message.text));
}

ControlFrame frame_of(const ClientConfigMessage &config)
{
    return with_copy(ControlType::ClientConfig, 0, 0, with_nul(client_config_to_json(config).c_str()));
}

ControlFrame frame_of(const StreamRequestMessage &request)
{
    return bare(ControlType::StreamRequest, request.stream, request.flags, request.restart);
}

ControlFrame frame_of(const PauseVideoMessage &)
{
    return bare(ControlType::PauseVideo);
}

ControlFrame frame_of(const PauseMediaMessage &pause)
{
    return bare(ControlType::PauseMedia, pause.video, pause.audio);
}

ControlFrame frame_of(const EnableStreamMessage &message)
{
    return bare(ControlType::StreamState, message.stream, message.enabled);
}

ControlFrame frame_of(const GamepadReportMessage &message)
{
    return with_payload(ControlType::GamepadReport, message.gamepad, 0, message.report);
}

ControlFrame frame_of(const DeviceReportMessage &message)
{
    return with_copy(ControlType::DeviceReport, message.stream << 8 | message.device.number,
                     pack(message.device.vendor_id, message.device.product_id), device_record_write(message.record));
}

ControlFrame frame_of(const CursorMessage &cursor)
{
    ControlFrame frame = bare(ControlType::Cursor, 0, 0, cursor.stream);
    const bool cached = cursor.flags & CURSOR_FLAG_CACHED;
    if (cursor.flags & CURSOR_FLAG_IMAGE)
        frame.borrowed = cursor.image;

    ByteWriter out = extend(frame, CURSOR_HEADER_SIZE);
    out.zeros(HEADER_PADDING);
    out.u32be(static_cast<uint32_t>(frame.borrowed.size()));
    out.u16be(cursor.width);
    out.u16be(cursor.height);
    out.u16be(cursor.x);
    out.u16be(cursor.y);
    out.u16be(cached ? static_cast<uint16_t>(cursor.cache_key) : cursor.hot_x);
    out.u16be(cached ? static_cast<uint16_t>(cursor.cache_key >> 16) : cursor.hot_y);
    out.u16be(cursor.flags);
    return frame;
}

ControlFrame frame_of(const VideoPausedMessage &message)
{
    return bare(ControlType::VideoPaused, message.paused);
}

ControlFrame frame_of(const RumbleMessage &rumble)
{
    return bare(ControlType::Rumble, rumble.gamepad, rumble.large_motor, rumble.small_motor);
}

ControlFrame frame_of(const GuestListMessage &list)
{
    return with_payload(ControlType::GuestList, list.own_id, 0, with_nul(list.json));
}

ControlFrame frame_of(const StreamFailedMessage &failure)
{
    return bare(ControlType::StreamState, failure.stream, 0, failure.code);
}

ControlFrame frame_of(const HostModeMessage &message)
{
    return bare(ControlType::HostMode, message.mode);
}

ControlFrame frame_of(const GenerationMessage &message)
{
    return bare(ControlType::Generation, message.stream, message.generation);
}

ControlFrame frame_of(const DeviceOutputMessage &output)
{
    return with_payload(ControlType::DeviceOutput, static_cast<uint32_t>(output.kind), output.gamepad, output.data);
}

// In a latency message, kind and time change places with the direction.
template <typename Message>
ControlFrame frame_of_any(const Message &message, bool to_host)
{
    return std::visit(
        [&]<typename Body>(const Body &body) {
            if constexpr (std::is_same_v<Body, LatencyMessage>) {
                const auto kind = static_cast<uint32_t>(body.kind);
                return to_host ? bare(ControlType::Latency, body.microseconds, kind, body.stream)
                               : bare(ControlType::Latency, kind, body.microseconds, body.stream);
            } else {
                return frame_of(body);
            }
        },
        message);
}

} // namespace

ControlFrame proto_write_header(const ProtoHeader &header)
{
    ControlFrame frame;
    ByteWriter out{frame.head_bytes};
    out.u32be(header.a);
    out.u32be(header.b);
    out.u32be(header.c);
    out.u8(static_cast<uint8_t>(header.type));
    frame.head_size = out.size();
    return frame;
}

ControlFrame guest_message_write(const GuestMessage &message)
{
    return frame_of_any(message, true);
}

ControlFrame host_message_write(const HostMessage &message)
{
    return frame_of_any(message, false);
}
