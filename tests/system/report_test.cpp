// The parts of a session report that no machine of the rig can produce.
#include "app/telemetry/statistics.h"
#include "app/telemetry/system_info.h"

#include <gtest/gtest.h>

namespace {

// Empty when there is no such member.
std::string member(const Json &report, const char *name)
{
    const TSQ_JSON *value = TSQ_JSONObjectGetItem(report, name);
    return value ? json_text(value) : "";
}

void expect_members(const Json &report, std::initializer_list<std::pair<const char *, const char *>> members)
{
    for (auto [name, text] : members)
        EXPECT_EQ(member(report, name), text) << name;
}

Json describe(const SysInfo &info)
{
    Json report{TSQ_JSONObjectCreate()};
    sysinfo_to_json(info, report, "host_");
    return report;
}

Json statistics(uint32_t user_id, bool host)
{
    constexpr MetricsStats ROWS[] = {
        {.user_id = 42,
         .channel = MetricChannel::Video,
         .stream = 2,
         .kind = MetricKind::NetworkLatency,
         .has_threshold = true,
         .periods = 2,
         .samples = 120,
         .warnings = 3,
         .minimum = 0.125f,
         .maximum = 12.344f,
         .mean = 12.3456f},
        {.user_id = 7, .channel = MetricChannel::Control, .kind = MetricKind::Bitrate, .samples = 60},
    };
    Json report{TSQ_JSONObjectCreate()};
    telemetry_stats_to_json(report, ROWS, user_id, host);
    return report;
}

TEST(Statistics, AreRoundedAndNamedBySideAndGuest)
{
    const Json client = statistics(ALL_GUESTS, false);
    EXPECT_EQ(json_number(client, "client_video_2_network_latency_minimum"), 0.13);
    EXPECT_EQ(json_number(client, "client_video_2_network_latency_maximum"), 12.34);
    EXPECT_EQ(json_number(client, "client_video_2_network_latency_mean"), 12.35);
    expect_members(client, {{"client_video_2_network_latency_count", "120"},
                            {"client_video_2_network_latency_warnings", "3"},
                            {"client_control_0_bitrate_warnings", ""}});

    expect_members(statistics(42, true), {{"host_guest_42_video_2_network_latency_count", "120"},
                                          {"host_guest_7_control_0_bitrate_count", ""}});
    expect_members(statistics(ALL_GUESTS, true), {{"host_guest_7_control_0_bitrate_count", "60"}});
}

TEST(SystemInformation, TakesTheProcessorApart)
{
    expect_members(describe({.cpu_identifier = "Intel64 Family 6 Model 158 Stepping 0"}),
                   {{"host_sys_cpu_class", "\"Intel64\""},
                    {"host_sys_cpu_family", "6"},
                    {"host_sys_cpu_model", "158"},
                    {"host_sys_cpu_stepping", ""}});
    expect_members(describe({.cpu_identifier = "Something else"}),
                   {{"host_sys_cpu_class", "\"Something else\""}, {"host_sys_cpu_family", ""}});
    expect_members(describe({.cpu_identifier = "Family 8"}),
                   {{"host_sys_cpu_class", "\"\""}, {"host_sys_cpu_family", "8"}});
}

TEST(SystemInformation, NumbersAdaptersAndDisplaysAcrossThoseThatAreLeftOut)
{
    const SysInfo info{.displays = {
                           {.name = "Intel without a driver"},
                           {.name = "NVIDIA Corporation", .driver_version = "31.0", .driver_date = "6-21-2021"},
                           {.name = "Radeon by amd",
                            .driver_date = "13/1/2021",
                            .monitors = {{.width = 1920, .max_width = 3840},
                                         {.max_width = 3840, .max_height = 2160, .is_virtual = true}}},
                       }};
    expect_members(describe(info), {{"host_sys_gpu_count", "2"},
                                    {"host_sys_gpu_1_display_count", "0"},
                                    {"host_sys_gpu_1_driver_date", "\"2021-06-21\""},
                                    {"host_sys_gpu_2_driver_date", "\"13/1/2021\""},
                                    {"host_sys_display_count", "2"},
                                    {"host_sys_display_1_width", "1920"},
                                    {"host_sys_display_1_max_width", ""},
                                    {"host_sys_display_2_max_height", "2160"},
                                    {"host_sys_display_2_connected_gpu", "2"},
                                    {"host_sys_display_2_is_virtual", "true"},
                                    {"host_sys_has_gpu_intel", "false"},
                                    {"host_sys_has_gpu_amd", "true"},
                                    {"host_sys_has_gpu_nvidia", "true"},
                                    {"host_sys_nic_name", ""}});
}

} // namespace
