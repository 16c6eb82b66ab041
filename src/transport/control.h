// Every message of the control channel, in both directions, with its one writer and its one parser. What a parser
// returns has been checked: payloads are all there, texts end with a NUL and stream indexes are below
// VIDEO_STREAM_COUNT. Spans and texts point into the parsed message. Send these with proto_send_to_host() and
// proto_send_to_guest() (proto.h).
#pragma once

#include "transport/device_record.h"
#include "transport/media_packet.h"
#include "transport/records.h"
#include "transport/stream_input.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

constexpr size_t PROTO_HEADER_SIZE = 13;
constexpr size_t CONTROL_PAYLOAD_MAX = 1024 * 1024; // of a text, with its NUL
constexpr size_t CONTROL_MESSAGE_MAX = PROTO_HEADER_SIZE + CONTROL_PAYLOAD_MAX;
constexpr size_t CURSOR_HEADER_SIZE = 34;
constexpr size_t CURSOR_IMAGE_MAX = CONTROL_PAYLOAD_MAX - CURSOR_HEADER_SIZE;

enum class ControlType : uint8_t {
    Key = 0,
    MouseButton = 1,
    MouseWheel = 2,
    MouseMotion = 3,
    GamepadButton = 4,
    GamepadAxis = 5,
    GamepadUnplug = 6,
    Cursor = 9,
    Disconnect = 10,
    ClientConfig = 11,
    StreamRequest = 13,
    VideoPaused = 16,
    UserData = 17,
    PauseVideo = 19,
    Rumble = 20,
    Latency = 21,
    PauseMedia = 22,
    GamepadState = 23,
    InputReset = 24,
    GuestList = 25,
    PackedMotion = 26,
    StreamState = 27, // to the host: enable a stream; to a guest: a stream has failed
    HostMode = 28,
    Generation = 29,
    Pen = 30,
    GamepadReport = 31,
    DeviceReport = 32,
    DeviceOutput = 33,
};

// Starts every control message. Where a payload follows, `a` is its length, except in Cursor and GamepadState.
struct ProtoHeader {
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    ControlType type = ControlType::Key;
};

// Both directions

struct DisconnectMessage {
    int32_t reason = 0;
};

// A peer may send any other value.
enum class UserDataId : uint32_t {
    Chat = 0,
    Clipboard = 7,
    SettingsRequest = 9,
    DisplaysRequest = 10,
    Settings = 11,
    Displays = 12,
    KickGuest = 13,
    SecureAttention = 14,
    Watermark = 15,
    DisplayStatus = 16,
    EncoderState = 17,
};

struct UserDataMessage {
    UserDataId id = UserDataId::Chat;
    const char *text = "";
};

enum class MediaKind : uint32_t {
    Video = 1,
    Audio = 2,
};

// The guest's decode latency, or the host's encode latency.
struct LatencyMessage {
    MediaKind kind = MediaKind::Video;
    uint32_t microseconds = 0;
    uint8_t stream = 0; // 0 for audio
};

// Guest to host

// What a guest can take on a stream.
enum StreamFlag : uint32_t {
    STREAM_FLAG_H265 = 0x01,
    STREAM_FLAG_444 = 0x02,
    STREAM_FLAG_RAW_AUDIO = 0x04,
    STREAM_FLAG_FULL_RANGE = 0x08,
    STREAM_FLAG_10BIT = 0x10,
};

// Asks for admission, and describes stream 0.
struct ClientConfigMessage {
    int32_t max_width = 0; // of the decoder
    int32_t max_height = 0;
    uint32_t flags = 0;       // StreamFlag bits
    int32_t resolution_x = 0; // 0 for the host's own
    int32_t resolution_y = 0;
    MediaContainer container = MediaContainer::Raw;
    bool cache_cursor = false;
};

struct StreamRequestMessage {
    uint8_t stream = 0;
    uint32_t flags = 0; // StreamFlag bits
    bool restart = false;
};

struct PauseVideoMessage {};

struct PauseMediaMessage {
    bool video = false;
    bool audio = false;
};

struct EnableStreamMessage {
    uint8_t stream = 0;
    bool enabled = false;
};

// A DualShock 4 or DualSense input report.
struct GamepadReportMessage {
    uint32_t gamepad = 0;
    std::span<const uint8_t> report;
};

struct DeviceReportMessage {
    uint8_t stream = 0;
    DeviceAddress device;
    DeviceRecord record;
};

using GuestMessage = std::variant<StreamInput, DisconnectMessage, UserDataMessage, LatencyMessage, ClientConfigMessage,
                                  StreamRequestMessage, PauseVideoMessage, PauseMediaMessage, EnableStreamMessage,
                                  GamepadReportMessage, DeviceReportMessage>;

// Host to guest

// The low byte marks changes, the high byte holds states.
enum CursorFlag : uint16_t {
    CURSOR_FLAG_REAPPEARED = 0x0001,
    CURSOR_FLAG_IMAGE = 0x0002,
    CURSOR_FLAG_RELATIVE_CHANGED = 0x0004,
    CURSOR_FLAG_HIDDEN_CHANGED = 0x0008,
    CURSOR_FLAG_CACHED = 0x0010,      // the image is the one that the guest keeps under `cache_key`
    CURSOR_FLAG_CLEAR_CACHE = 0x0020, // before anything else
    CURSOR_FLAG_RELATIVE = 0x0100,    // the host shows no cursor, so the guest should send relative motion
    CURSOR_FLAG_HIDDEN = 0x0200,      // the capture reports the pointer as invisible
    CURSOR_FLAG_BLANK = 0x0400,
    CURSOR_FLAG_SUPPRESSED = 0x0800,
};

struct CursorMessage {
    uint8_t stream = 0;
    uint16_t flags = 0; // CursorFlag bits
    int16_t x = 0;      // in stream pixels
    int16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t hot_x = 0;
    uint16_t hot_y = 0;
    uint32_t cache_key = 0;         // with CURSOR_FLAG_CACHED, sent in place of the hot spot: the image's CRC-32
    std::span<const uint8_t> image; // PNG; empty without CURSOR_FLAG_IMAGE, or when it did not arrive whole
};

struct VideoPausedMessage {
    bool paused = false;
};

struct RumbleMessage {
    uint32_t gamepad = 0;
    uint8_t large_motor = 0;
    uint8_t small_motor = 0;
};

struct GuestListMessage {
    uint32_t own_id = 0;   // of the guest that receives it
    const char *json = ""; // see guest_list.h
};

// Only streams 1 and 2: a failure of stream 0 ends the session.
struct StreamFailedMessage {
    uint8_t stream = 0;
    int32_t code = 0;
};

struct HostModeMessage {
    uint32_t mode = 0;
};

// Frames of an earlier generation come from an encoder that has been replaced.
struct GenerationMessage {
    uint8_t stream = 0;
    uint32_t generation = 0;
};

enum class DeviceOutputKind : uint32_t {
    SpeakerAudio = 0,
    Report = 1,
};

struct DeviceOutputMessage {
    uint32_t gamepad = 0;
    DeviceOutputKind kind = DeviceOutputKind::Report;
    std::span<const uint8_t> data;
};

using HostMessage =
    std::variant<CursorMessage, DisconnectMessage, UserDataMessage, LatencyMessage, VideoPausedMessage, RumbleMessage,
                 GuestListMessage, StreamFailedMessage, HostModeMessage, GenerationMessage, DeviceOutputMessage>;

// Nothing for a message that is malformed or unknown in this direction.
std::optional<GuestMessage> guest_message_parse(std::span<const uint8_t> message);
std::optional<HostMessage> host_message_parse(std::span<const uint8_t> message);

// A message ready for the wire: head(), then payload(), which may still point into the record it was made from.
struct ControlFrame {
    std::array<uint8_t, CURSOR_HEADER_SIZE> head_bytes{};
    size_t head_size = 0;
    std::span<const uint8_t> borrowed;
    std::vector<uint8_t> owned;

    std::span<const uint8_t> head() const { return std::span{head_bytes}.first(head_size); }
    std::span<const uint8_t> payload() const { return owned.empty() ? borrowed : std::span{owned}; }
};

ControlFrame guest_message_write(const GuestMessage &message);
ControlFrame host_message_write(const HostMessage &message);

// What the four above are made of.
ControlFrame proto_write_header(const ProtoHeader &header);
std::optional<ProtoHeader> proto_read_header(std::span<const uint8_t> message);
std::optional<std::span<const uint8_t>> proto_read_payload(std::span<const uint8_t> message, size_t max_size);
std::optional<ClientConfigMessage> proto_parse_client_config(std::span<const uint8_t> message);
GamepadStateInput proto_parse_gamepad_state(std::span<const uint8_t> message); // all zero when the length is wrong
