#include "transport/control.h"

#include "tesqua/bytes.h"
#include "tesqua/text.h"
#include "tests/support/hex.h"
#include "transport/guest_list.h"

#include <gtest/gtest.h>

namespace {

using Wire = std::vector<uint8_t>;

constexpr uint8_t DATA[] = {0xAA, 0xBB};

Wire joined(const ControlFrame &frame)
{
    Wire wire{frame.head().begin(), frame.head().end()};
    wire.insert(wire.end(), frame.payload().begin(), frame.payload().end());
    return wire;
}

Wire with_text(ControlType type, std::string_view text)
{
    ControlFrame frame = proto_write_header({static_cast<uint32_t>(text.size()), 0, 0, type});
    frame.borrowed = bytes_of(text);
    return joined(frame);
}

// Each message is written as these bytes, and what is parsed from them is written the same again.
template <typename Message>
void expect_wire(std::initializer_list<std::pair<Message, std::string>> cases, auto write, auto parse)
{
    for (const auto &[message, hex] : cases) {
        SCOPED_TRACE(hex);
        const Wire wire = from_hex(hex);
        EXPECT_EQ(joined(write(message)), wire);
        const auto parsed = parse(wire);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(joined(write(*parsed)), wire);
    }
}

std::string zeros(size_t count)
{
    return std::string(2 * count, '0');
}

TEST(Control, GuestMessagesOnTheWire)
{
    const PenInput pen{PEN_STATE_TOUCHING, 0x102, 0x304, 0x400, 90, 2, -1, 5};
    expect_wire<GuestMessage>(
        {
            {KeyInput{4, KEY_MOD_CAPS_LOCK, true}, "00000004 00002000 00000001 00"},
            {MouseButtonInput{MouseButton::Right, true}, "00000003 00000001 00000000 01"},
            {MouseWheelInput{1, -120}, "00000001 ffffff88 00000000 02"},
            {MouseMotionInput{-2, 3, 0, true}, "00000001 fffffffe 00000003 03"},
            {MouseMotionInput{-2, 3, 2, true}, "00000005 0003fffe 00000000 1a"},
            {GamepadButtonInput{7, 9, true}, "00000007 00000001 00000009 04"},
            {GamepadAxisInput{7, 2, -2}, "00000007 fffffffe 00000002 05"},
            {GamepadUnplugInput{7}, "00000000 00000000 00000007 06"},
            {GamepadStateInput{7, 0x8001, 1, -2, 3, 4, 5, 6},
             "00000007 00000000 00000000 17 000000 8001 0001 fffe 0003 0004 05 06"},
            {ResetInput{}, "00000000 00000000 00000000 18"},
            {pen, "01020304 0400005a 02ff0502 1e"},
            {DisconnectMessage{-3}, "fffffffd 00000000 00000000 0a"},
            {StreamRequestMessage{1, 9, true}, "00000001 00000009 00000001 0d"},
            {UserDataMessage{UserDataId::Clipboard, "hi"}, "00000003 00000007 00000000 11 686900"},
            {PauseVideoMessage{}, "00000000 00000000 00000000 13"},
            {LatencyMessage{MediaKind::Video, 1500, 2}, "000005dc 00000001 00000002 15"},
            {PauseMediaMessage{false, true}, "00000000 00000001 00000000 16"},
            {EnableStreamMessage{2, true}, "00000002 00000001 00000000 1b"},
            {GamepadReportMessage{7, DATA}, "00000002 00000007 00000000 1f aabb"},
            {DeviceReportMessage{2, DEVICE_TABLET, pen},
             "0000078c 00000200 056a0357 20 0a000000 02000000 0201 0403 0004 5a00 02 ff 05" + zeros(1913)},
            {DeviceReportMessage{0, DEVICE_TABLET, TabletControlInput{TabletControl::TouchRing, 65454, 1, 3, 4}},
             "0000078c 00000000 056a0357 20 0b000000 02000000 aeff 01 03 04" + zeros(1919)},
            {DeviceReportMessage{0, DEVICE_MICROPHONE, MicrophonePacket{DATA, true}},
             "0000078c 00000001 f055f055 20 0c000000 aabb" + zeros(1918) + "02000000 01000000"},
        },
        guest_message_write, guest_message_parse);
}

TEST(Control, HostMessagesOnTheWire)
{
    expect_wire<HostMessage>(
        {
            {CursorMessage{1, CURSOR_FLAG_IMAGE | CURSOR_FLAG_HIDDEN, -1, 2, 32, 48, 5, 6, 0, DATA},
             "00000000 00000000 00000001 09 000000 00000002 0020 0030 ffff 0002 0005 0006 0202 aabb"},
            {CursorMessage{.flags = CURSOR_FLAG_CACHED, .cache_key = 0x11223344},
             "00000000 00000000 00000000 09 000000 00000000 0000 0000 0000 0000 3344 1122 0010"},
            {VideoPausedMessage{true}, "00000001 00000000 00000000 10"},
            {RumbleMessage{7, 255, 1}, "00000007 000000ff 00000001 14"},
            {LatencyMessage{MediaKind::Audio, 1500}, "00000002 000005dc 00000000 15"},
            {GuestListMessage{3, "[]"}, "00000003 00000003 00000000 19 5b5d00"},
            {StreamFailedMessage{2, -15000}, "00000002 00000000 ffffc568 1b"},
            {HostModeMessage{1}, "00000001 00000000 00000000 1c"},
            {GenerationMessage{2, 9}, "00000002 00000009 00000000 1d"},
            {DeviceOutputMessage{7, DeviceOutputKind::Report, DATA}, "00000002 00000001 00000007 21 aabb"},
        },
        host_message_write, host_message_parse);
}

TEST(Control, MalformedMessagesAreRefusedInBothDirections)
{
    const std::string cases[] = {
        "00000000 00000000 00000000",
        "00000000 00000000 00000000 07",
        "00000004 00000000 00000000 11 686900", // one byte short
        "fffffff3 00000000 00000000 11 686900", // header and length wrap to 0
        "ffffffff 00000000 00000000 19 00",
        "ffffffff 00000000 00000000 21 00",
        "ffffffff 00000000 00000000 1f 00",
        "00000002 00000000 00000000 11 686900", // the NUL lies outside
        "00000002 00000000 00000000 19 5b5d",
        "00000006 00000000 00000000 1a", // stream 3, here and below
        "00000000 00000000 03000000 1e",
        "00000003 00000000 00000000 0d",
        "00000003 00000000 00000000 1b",
        "00000003 00000000 00000000 1d",
        "00000001 00000001 00000003 15",
        "00000000 00000000 00000003 09" + zeros(21),
        "00000000 00000000 00000000 09" + zeros(20),
        "0000078d 00000000 056a0357 20 0a000000" + zeros(1929),
        "0000078c 00000001 f055f055 20 0c000000" + zeros(1920) + "81070000 01000000", // 1,921 bytes of sound
    };
    for (const std::string &hex : cases) {
        EXPECT_FALSE(guest_message_parse(from_hex(hex))) << hex;
        EXPECT_FALSE(host_message_parse(from_hex(hex))) << hex;
    }
}

TEST(Control, WhatArrivedInPartIsNotPassedOnAsWhole)
{
    const Wire cursor = from_hex("00000000 00000000 00000000 09 000000 ffffffe0 0020 0020 0001 0002 0000 0000 0002 aa");
    EXPECT_TRUE(std::get<CursorMessage>(host_message_parse(cursor).value()).image.empty());

    const Wire state = from_hex("00000007 00000000 00000000 17 000000 8001 0001 fffe 0003 0004 05");
    EXPECT_EQ(proto_parse_gamepad_state(state).buttons, 0);
    EXPECT_FALSE(video_packet_parse(Wire(VIDEO_HEADER_SIZE - 1)));
    EXPECT_FALSE(audio_packet_parse(Wire(AUDIO_HEADER_SIZE - 1)));
}

TEST(Control, MediaHeadersAreLittleEndian)
{
    const Wire video = from_hex("07000000 8007 3804 01 0b");
    EXPECT_TRUE(std::ranges::equal(video_header_write({7, 1920, 1080, 3, true}), video));
    EXPECT_TRUE(std::ranges::equal(video_header_write(video_packet_parse(video).value().header), video));

    const Wire audio = from_hex("00000000 c0030000 80bb0000 02 02 02");
    EXPECT_TRUE(std::ranges::equal(audio_header_write({960, AudioCodec::Pcm}), audio));
    EXPECT_TRUE(std::ranges::equal(audio_header_write(audio_packet_parse(audio).value().header), audio));
}

TEST(Control, TheClientConfigurationNeedsOnlyItsFourMembers)
{
    const auto parse = [](std::string_view text) {
        return proto_parse_client_config(with_text(ControlType::ClientConfig, text));
    };
    const std::string least = R"({"_version":1,"_max_w":1280,"_max_h":720,"_flags":9})";
    EXPECT_EQ(parse(least).value().flags, 9u);
    EXPECT_FALSE(parse(least).value().cache_cursor);
    EXPECT_FALSE(parse(R"({"_version":1,"_max_w":1280,"_max_h":720})"));
    EXPECT_FALSE(parse(least + std::string(5120, ' ')));

    const Wire full = joined(guest_message_write(ClientConfigMessage{1, 2, 3, 4, 5, MediaContainer::Mp4, true}));
    const auto [width, height, flags, x, y, container, cache] = proto_parse_client_config(full).value();
    EXPECT_EQ(std::tie(width, height, flags, x, y, container, cache),
              std::tuple(1, 2, 3u, 4, 5, MediaContainer::Mp4, true));
    EXPECT_EQ(full.back(), 0);
}

TEST(GuestList, SurvivesTheRoundTrip)
{
    MorvekGuest guest{.perms = {.gamepad = true, .mouse = true}, .id = 3, .user_id = 0x80000001, .name = "Zoë \"Z\""};
    guest.owner = true;
    guest.video[2] = {0xFFFFFFF0, 2, 3, 4, 0, 1.5f, 2.25f, 20.125f, 9.5f};
    guest.audio.bitrate = 0.125f;
    guest.control.packets_sent = 8;

    const std::string written = guest_list_to_json(std::array{MorvekGuest{}, guest});
    EXPECT_NE(written.find(R"("userID":2147483649,)"), std::string::npos) << written;
    const auto read = guest_list_from_json(written.c_str());
    ASSERT_EQ(read.size(), 2u);
    const auto sent_fields = [](const MorvekGuest &g) {
        return std::tuple{g.perms, g.video[0], g.video[2],          g.audio, g.control,
                          g.id,    g.user_id,  std::string{g.name}, g.owner};
    };
    EXPECT_TRUE(sent_fields(read[1]) == sent_fields(guest));
}

TEST(GuestList, OneInvalidGuestVoidsTheList)
{
    const std::string partial = R"({"packetsSent":5,"fastRTs":0,"slowRTs":0,"encodeLatency":1,"decodeLatency":1.5,)"
                                R"("networkLatency":2)";
    const std::string metrics = partial + R"(,"bitrate":3})";
    const auto guest = [](int version, const std::string &name, const std::string &streams) {
        return format_text(R"({"_version":%d,"id":1,"userID":2,"name":"%s","owner":false,"audio":{},)"
                           R"("perms":{"gamepad":true,"keyboard":true,"mouse":true},"metrics":%s})",
                           version, name.c_str(), streams.c_str());
    };
    const auto read = [&](const std::string &second) {
        return guest_list_from_json(("[" + guest(1, std::string(31, 'n'), metrics) + "," + second + "]").c_str());
    };

    const auto guests = read(guest(2, "n", "[" + metrics + "," + metrics + "]"));
    ASSERT_EQ(guests.size(), 2u);
    // What earlier versions wrote for a user id above 2^31 - 1 is still read as that id.
    std::string signed_id = guest(2, "n", "[]");
    signed_id.replace(signed_id.find(R"("userID":2)"), 10, R"("userID":-2147483647)");
    EXPECT_EQ(read(signed_id).at(1).user_id, 0x80000001u);
    EXPECT_EQ(guests[0].video[0].packets_sent + guests[0].video[1].packets_sent, 5u);
    EXPECT_EQ(guests[1].video[1].packets_sent + guests[1].video[2].packets_sent, 5u);

    for (const std::string &bad : {guest(2, std::string(32, 'n'), "[]"), guest(2, "n", "[" + partial + "}]"),
                                   guest(1, "n", "[]"), std::string{"7"}, std::string{"{"}})
        EXPECT_TRUE(read(bad).empty()) << bad;
}

} // namespace
