#include "tesqua/bytes.h"
#include "transport/control.h"
#include "transport/control_layout.h"

namespace {

constexpr size_t CLIENT_CONFIG_MAX = 5120;

constexpr uint8_t byte_of(uint32_t value, int index)
{
    return static_cast<uint8_t>(value >> 8 * index);
}

constexpr uint16_t high_half(uint32_t value)
{
    return static_cast<uint16_t>(value >> 16);
}

constexpr uint16_t low_half(uint32_t value)
{
    return static_cast<uint16_t>(value);
}

// The message, when the stream that it names exists.
template <typename Message>
std::optional<Message> on_stream(const Message &message)
{
    return message.stream < VIDEO_STREAM_COUNT ? std::optional{message} : std::nullopt;
}

// Null unless the payload holds a NUL. No payload at all is the empty text.
const char *read_text(Bytes message)
{
    const auto payload = proto_read_payload(message, CONTROL_PAYLOAD_MAX);
    if (!payload)
        return nullptr;
    if (payload->empty())
        return "";
    const std::string_view text = text_of(*payload);
    return text.rfind('\0') != text.npos ? text.data() : nullptr;
}

std::optional<UserDataMessage> read_user_data(const ProtoHeader &header, Bytes message)
{
    const char *text = read_text(message);
    return text ? std::optional{UserDataMessage{UserDataId{header.b}, text}} : std::nullopt;
}

std::optional<LatencyMessage> read_latency(uint32_t kind, uint32_t microseconds, uint32_t stream)
{
    if (MediaKind{kind} == MediaKind::Audio)
        return LatencyMessage{MediaKind::Audio, microseconds, 0};
    if (MediaKind{kind} == MediaKind::Video && stream < VIDEO_STREAM_COUNT)
        return LatencyMessage{MediaKind::Video, microseconds, static_cast<uint8_t>(stream)};
    return std::nullopt;
}

std::optional<StreamInput> read_input(const ProtoHeader &header, Bytes message)
{
    const auto [a, b, c, type] = header;
    switch (type) {
    case ControlType::Key:
        return KeyInput{a, b, c != 0};
    case ControlType::MouseButton:
        return MouseButtonInput{MouseButton{a}, b != 0};
    case ControlType::MouseWheel:
        return MouseWheelInput{static_cast<int32_t>(a), static_cast<int32_t>(b)};
    case ControlType::MouseMotion:
        return MouseMotionInput{.x = static_cast<int32_t>(b), .y = static_cast<int32_t>(c), .relative = a != 0};
    case ControlType::PackedMotion:
        return on_stream(MouseMotionInput{.x = static_cast<int16_t>(low_half(b)),
                                          .y = static_cast<int16_t>(high_half(b)),
                                          .stream = static_cast<uint8_t>(a >> 1 & PACKED_STREAM_MASK),
                                          .relative = (a & 1) != 0});
    case ControlType::GamepadButton:
        return GamepadButtonInput{a, c, b != 0};
    case ControlType::GamepadAxis:
        return GamepadAxisInput{a, c, static_cast<int16_t>(b)};
    case ControlType::GamepadUnplug:
        return GamepadUnplugInput{c};
    case ControlType::GamepadState:
        return proto_parse_gamepad_state(message);
    case ControlType::InputReset:
        return ResetInput{};
    case ControlType::Pen:
        return on_stream(PenInput{.flags = byte_of(c, 0),
                                  .x = high_half(a),
                                  .y = low_half(a),
                                  .pressure = high_half(b),
                                  .rotation = low_half(b),
                                  .stream = byte_of(c, 3),
                                  .tilt_x = static_cast<int8_t>(byte_of(c, 2)),
                                  .tilt_y = static_cast<int8_t>(byte_of(c, 1))});
    default:
        return std::nullopt;
    }
}

std::optional<DeviceReportMessage> read_device_report(const ProtoHeader &header, Bytes message)
{
    const auto payload = proto_read_payload(message, DEVICE_RECORD_SIZE);
    const auto record = payload ? device_record_parse(*payload) : std::nullopt;
    if (!record)
        return std::nullopt;
    const DeviceAddress device{byte_of(header.b, 0), high_half(header.c), low_half(header.c)};
    return on_stream(DeviceReportMessage{byte_of(header.b, 1), device, *record});
}

std::optional<CursorMessage> read_cursor(const ProtoHeader &header, Bytes message)
{
    ByteReader in{message};
    in.skip(PROTO_HEADER_SIZE + HEADER_PADDING);
    const uint32_t image_size = in.u32be();

    CursorMessage cursor;
    cursor.stream = byte_of(header.c, 0);
    cursor.width = in.u16be();
    cursor.height = in.u16be();
    cursor.x = static_cast<int16_t>(in.u16be());
    cursor.y = static_cast<int16_t>(in.u16be());
    const uint16_t hot_x = in.u16be();
    const uint16_t hot_y = in.u16be();
    cursor.flags = in.u16be();
    if (!in.ok())
        return std::nullopt;

    if (cursor.flags & CURSOR_FLAG_CACHED) {
        cursor.cache_key = uint32_t{hot_y} << 16 | hot_x;
    } else {
        cursor.hot_x = hot_x;
        cursor.hot_y = hot_y;
    }
    if (cursor.flags & CURSOR_FLAG_IMAGE)
        cursor.image = in.bytes(image_size);
    return on_stream(cursor);
}

} // namespace

std::optional<ProtoHeader> proto_read_header(Bytes message)
{
    ByteReader in{message};
    const ProtoHeader header{in.u32be(), in.u32be(), in.u32be(), ControlType{in.u8()}};
    return in.ok() ? std::optional{header} : std::nullopt;
}

std::optional<Bytes> proto_read_payload(Bytes message, size_t max_size)
{
    ByteReader in{message};
    const uint32_t size = in.u32be();
    in.skip(PROTO_HEADER_SIZE - sizeof size);
    const Bytes payload = in.bytes(size);
    return in.ok() && size <= max_size ? std::optional{payload} : std::nullopt;
}

std::optional<ClientConfigMessage> proto_parse_client_config(Bytes message)
{
    const auto payload = proto_read_payload(message, CLIENT_CONFIG_MAX);
    return payload ? client_config_from_json(text_of(*payload)) : std::nullopt;
}

GamepadStateInput proto_parse_gamepad_state(Bytes message)
{
    GamepadStateInput state;
    if (message.size() != GAMEPAD_STATE_SIZE)
        return state;

    ByteReader in{message};
    state.gamepad = in.u32be();
    in.skip(PROTO_HEADER_SIZE - sizeof state.gamepad + HEADER_PADDING);
    state.buttons = in.u16be();
    for (int16_t *axis : {&state.left_x, &state.left_y, &state.right_x, &state.right_y})
        *axis = static_cast<int16_t>(in.u16be());
    state.left_trigger = in.u8();
    state.right_trigger = in.u8();
    return state;
}

std::optional<GuestMessage> guest_message_parse(Bytes message)
{
    const auto header = proto_read_header(message);
    if (!header)
        return std::nullopt;

    const auto [a, b, c, type] = *header;
    switch (type) {
    case ControlType::Disconnect:
        return DisconnectMessage{static_cast<int32_t>(a)};
    case ControlType::UserData:
        return read_user_data(*header, message);
    case ControlType::Latency:
        return read_latency(b, a, byte_of(c, 0));
    case ControlType::ClientConfig:
        return proto_parse_client_config(message);
    case ControlType::StreamRequest:
        return on_stream(StreamRequestMessage{byte_of(a, 0), b, c != 0});
    case ControlType::PauseVideo:
        return PauseVideoMessage{};
    case ControlType::PauseMedia:
        return PauseMediaMessage{a != 0, b != 0};
    case ControlType::StreamState:
        return on_stream(EnableStreamMessage{byte_of(a, 0), b != 0});
    case ControlType::GamepadReport:
        if (const auto report = proto_read_payload(message, CONTROL_PAYLOAD_MAX))
            return GamepadReportMessage{b, *report};
        return std::nullopt;
    case ControlType::DeviceReport:
        return read_device_report(*header, message);
    default:
        return read_input(*header, message);
    }
}

std::optional<HostMessage> host_message_parse(Bytes message)
{
    const auto header = proto_read_header(message);
    if (!header)
        return std::nullopt;

    const auto [a, b, c, type] = *header;
    switch (type) {
    case ControlType::Cursor:
        return read_cursor(*header, message);
    case ControlType::Disconnect:
        return DisconnectMessage{static_cast<int32_t>(a)};
    case ControlType::UserData:
        return read_user_data(*header, message);
    case ControlType::Latency:
        return read_latency(a, b, c);
    case ControlType::VideoPaused:
        return VideoPausedMessage{a != 0};
    case ControlType::Rumble:
        return RumbleMessage{a, byte_of(b, 0), byte_of(c, 0)};
    case ControlType::GuestList:
        if (const char *json = read_text(message))
            return GuestListMessage{b, json};
        break;
    case ControlType::StreamState:
        if (byte_of(a, 0) != 0)
            return on_stream(StreamFailedMessage{byte_of(a, 0), static_cast<int32_t>(c)});
        break;
    case ControlType::HostMode:
        return HostModeMessage{a};
    case ControlType::Generation:
        if (a < VIDEO_STREAM_COUNT)
            return GenerationMessage{static_cast<uint8_t>(a), b};
        break;
    case ControlType::DeviceOutput:
        if (const auto data = proto_read_payload(message, CONTROL_PAYLOAD_MAX))
            return DeviceOutputMessage{c, DeviceOutputKind{b}, *data};
        break;
    default:
        break;
    }
    return std::nullopt;
}
