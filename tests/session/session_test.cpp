#include "core/status.h"
#include "session/input.h"
#include "session/instance.h"
#include "session/metrics_series.h"
#include "session/signal_client.h"
#include "tesqua/bytes.h"
#include "tesqua/events.h"

#include <gtest/gtest.h>

namespace {

UniqueInstance make_instance()
{
    UniqueInstance instance;
    MorvekInit(nullptr, instance.put());
    return instance;
}

TEST(Events, AFullQueueDropsTheEventWithItsText)
{
    const UniqueInstance sdk = make_instance();
    for (uint32_t i = 0; i <= SDK_EVENT_QUEUE_LENGTH; i++) {
        const HostUserDataEvent event{{}, UserDataId{i}, sdk_attach(*sdk, bytes_of(std::to_string(i)))};
        EXPECT_EQ(sdk_host_push_event(*sdk, event), i < SDK_EVENT_QUEUE_LENGTH ? MORVEK_OK : MORVEK_WRN_CONTINUE);
    }

    uint32_t count = 0;
    for (MorvekHostEvent event; MorvekHostNextEvent(sdk, &event); count++)
        EXPECT_EQ(MorvekTakeText(sdk, std::get<HostUserDataEvent>(event).serial), std::to_string(count));
    EXPECT_EQ(count, SDK_EVENT_QUEUE_LENGTH);
    EXPECT_TRUE(sdk->attachments.buffers.empty());
}

TEST(Events, WithoutAConnectionOnlyStatusAndCandidatesAreDelivered)
{
    const UniqueInstance sdk = make_instance();
    sdk_client_push_event(*sdk, ClientCursorEvent{{}, sdk_attach(*sdk, bytes_of("image"))});
    sdk_client_push_event(*sdk, MorvekCandidate{});
    sdk_client_push_event(*sdk, RumbleMessage{});
    sdk_client_fail(sdk, MORVEK_END_HOST_NOT_FOUND);

    MorvekClientEvent event;
    EXPECT_TRUE(MorvekClientNextEvent(sdk, &event) && std::holds_alternative<MorvekCandidate>(event));
    EXPECT_TRUE(MorvekClientNextEvent(sdk, &event) && std::holds_alternative<ClientStatusEvent>(event));
    EXPECT_FALSE(MorvekClientNextEvent(sdk, &event));
    EXPECT_TRUE(sdk->attachments.buffers.empty());
}

TEST(ClientHalf, AnswersToAnEarlierAttemptChangeNothing)
{
    const UniqueInstance sdk = make_instance();
    const std::string earlier = sdk_client_begin_attempt(*sdk, {})->attempt_id;
    MorvekClientDisconnect(sdk);
    const ClientOffer current = *sdk_client_begin_attempt(*sdk, {});

    sdk_client_apply_refusal(sdk, earlier.c_str());
    EXPECT_FALSE(sdk_client_apply_answer(sdk, earlier.c_str(), 0, current.creds));
    EXPECT_EQ(MorvekClientGetStatus(sdk, nullptr), CLIENT_CONNECTING);
    EXPECT_TRUE(sdk_client_apply_answer(sdk, current.attempt_id.c_str(), 0, current.creds));
    EXPECT_FALSE(sdk_client_apply_answer(sdk, current.attempt_id.c_str(), 0, current.creds));
}

TEST(Signaling, BacksOffToFiveMinutesAndAtLastToAnHour)
{
    std::vector<uint32_t> seconds;
    for (SignalBackoff backoff; seconds.size() < 54; backoff.fail())
        seconds.push_back(backoff.delay_ms / 1000);

    std::vector<uint32_t> expected{5, 10, 20, 40, 80, 160};
    expected.resize(52, 300);
    expected.resize(54, 3600);
    EXPECT_EQ(seconds, expected);
}

TEST(Metrics, StatisticsCoverTheFinishedPeriodsOnly)
{
    MetricsSeries series;
    const auto append = [&](std::initializer_list<float> values, bool close) {
        for (const float &value : values)
            metrics_append(series, MetricKind::QueuedMessages, value, close && &value == values.end() - 1);
    };

    append({2, 4, 4, 4, 5, 5, 7}, false);
    EXPECT_FALSE(metrics_series_stats(series, MetricKind::QueuedMessages));
    append({9}, true);
    append({30, 38}, true);
    append({1000}, false);

    const MetricsStats stats = *metrics_series_stats(series, MetricKind::QueuedMessages);
    EXPECT_EQ(std::tie(stats.periods, stats.samples, stats.warnings), std::tuple(2u, 10u, 2u));
    EXPECT_EQ(std::tie(stats.minimum, stats.maximum), std::tuple(2.0f, 38.0f));
    EXPECT_FLOAT_EQ(stats.mean, (5 + 34) / 2.0f);
    EXPECT_FLOAT_EQ(stats.variance, (4 + 16) / 2.0f);
    EXPECT_FLOAT_EQ(stats.deviation, (2 + 4) / 2.0f);
}

TEST(Input, KeysModifiersAndButtonsTakeTheirWireValues)
{
    for (const auto &[key, wire] :
         {std::pair{0x1E, 4u}, {0x11D, 228}, {0x59, 265}, {0x16D, 263}, {0x54, 0}, {0x170, 0}})
        EXPECT_EQ(input_key_to_message(key), wire);
    for (const auto &[mods, wire] : {std::pair{0x100, 0x2000u}, {0x200, 0x1000}, {0x0FF, 0x0FC3}, {0xFC00, 0}})
        EXPECT_EQ(input_mods_to_message(mods), wire);

    TSQ_Event event{TSQ_EVENT_BUTTON};
    event.button = {TSQ_BUTTON_RIGHT, 0, 0, true};
    EXPECT_EQ(std::get<MouseButtonInput>(*input_event_to_message(nullptr, event)).button, MouseButton{3});

    event = {TSQ_EVENT_MOTION, 2};
    event.motion = {-3, 4, true, false};
    const auto motion = std::get<MouseMotionInput>(*input_event_to_message(nullptr, event));
    EXPECT_EQ(std::tie(motion.x, motion.y, motion.stream, motion.relative), std::tuple(-3, 4, 2, true));
    EXPECT_FALSE(input_event_to_message(nullptr, {TSQ_EVENT_FOCUS}));
}

TEST(Input, AControllersOwnReportIsPassedOnWhereItHoldsWhatTheHostNeeds)
{
    std::array<uint8_t, 64> report;
    for (size_t i = 0; i < report.size(); i++)
        report[i] = static_cast<uint8_t>(i);
    const auto sent = [&](TSQ_Controller type, uint8_t id, size_t size) {
        report[0] = id;
        const std::span<const uint8_t> part = input_controller_report({report.data(), size, type});
        return std::vector<uint8_t>(part.begin(), part.end());
    };
    const auto bytes = [&](size_t from, size_t count) {
        return std::vector<uint8_t>(report.begin() + from, report.begin() + from + count);
    };

    // A DualShock 4 sends its touch pad alone, which lies two bytes further on over Bluetooth.
    EXPECT_EQ(sent(TSQ_CONTROLLER_DUALSHOCK4, 0x01, 43), bytes(33, 10));
    EXPECT_EQ(sent(TSQ_CONTROLLER_DUALSHOCK4, 0x01, 42), bytes(0, 0));
    EXPECT_EQ(sent(TSQ_CONTROLLER_DUALSHOCK4, 0x11, 45), bytes(35, 10));
    EXPECT_EQ(sent(TSQ_CONTROLLER_DUALSHOCK4, 0x11, 44), bytes(0, 0));
    EXPECT_EQ(sent(TSQ_CONTROLLER_DUALSHOCK4, 0x05, 64), bytes(0, 0));
    const std::vector<uint8_t> dualsense = sent(TSQ_CONTROLLER_DUALSENSE, 0x31, 64);
    EXPECT_EQ(dualsense, bytes(0, 64));
    EXPECT_EQ(sent(TSQ_CONTROLLER_XINPUT, 0x01, 64), bytes(0, 0));
}

} // namespace
