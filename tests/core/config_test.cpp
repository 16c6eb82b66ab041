#include "core/config.h"

#include "core/config_store.h"
#include "core/environment.h"
#include "core/snapshots.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using enum ConfigLayer;

constexpr RemoteConfigOptions POLICY_FORM{.clear = true, .policy_form = true};

template <typename Key, const char *NAME>
concept Compiles = requires { typename std::integral_constant<size_t, Key{NAME}.index()>; };
constexpr char BITRATE[] = "encoder_bitrate";
constexpr char MISSPELT[] = "encoder_bit_rate";
static_assert(Compiles<IntKey, BITRATE> && !Compiles<IntKey, MISSPELT> && !Compiles<StringKey, BITRATE>);

class Config : public testing::Test {
    void SetUp() override { config_create(); }
};

ConfigLayer source_of(ConfigKey key, uint8_t stream = 0)
{
    return config_store()->item(key, stream).source();
}

std::string user_layer()
{
    return json_text(config_layer_output_json());
}

TEST_F(Config, HighestLayerWinsInEachStreamAlone)
{
    for (uint8_t stream = 0; stream < CONFIG_STREAMS; stream++) {
        EXPECT_EQ(source_of("client_resolution_x", stream), BuiltIn);
        for (ConfigLayer layer : {BackendDefault, User, Link, CommandLine, Registry, Enforced}) {
            const int32_t value = 100 * stream + static_cast<int32_t>(layer);
            ASSERT_TRUE(config_set_int(layer, "client_resolution_x", stream, value));
            EXPECT_EQ(config_get_int(Effective, "client_resolution_x", stream), value);
        }
    }
    for (uint8_t stream = 0; stream < CONFIG_STREAMS; stream++) {
        for (ConfigLayer layer : {Enforced, Registry, CommandLine, Link, User}) {
            ASSERT_TRUE(config_unset(layer, "client_resolution_x", stream));
            EXPECT_EQ(config_get_int(Effective, "client_resolution_x", stream),
                      100 * stream + static_cast<int32_t>(layer) - 1);
        }
        EXPECT_FALSE(config_unset(BackendDefault, "client_resolution_x", stream));
    }
    config_apply_remote(nullptr, {.clear = true});
    EXPECT_EQ(config_get_int(Effective, "client_resolution_x", 2), 0);
}

TEST_F(Config, SettersKeepToTheLimitsAndStoreNoDefaultsForTheUser)
{
    EXPECT_TRUE(config_set_int(User, "client_renderer", 0, -1));
    EXPECT_FALSE(config_set_int(User, "client_renderer", 0, 6));
    EXPECT_FALSE(config_set_string(User, "app_channel", 0, "../beta"));
    EXPECT_FALSE(config_set_int(BuiltIn, "client_renderer", 0, 4));
    EXPECT_FALSE(config_set_int(Effective, "client_renderer", 0, 4));
    EXPECT_EQ(user_layer(), R"({"client_renderer":{"value":-1}})");

    config_set_int(User, "client_renderer", 0, 3);
    config_set_bool(User, "client_vsync", 0, true);
    config_set_string(User, "app_channel", 0, "release");
    config_set_string(User, "host_name", 0, "Attic");
    config_set_string(User, "host_name", 0, "");
    EXPECT_EQ(user_layer(), "{}");
    config_set_int(CommandLine, "client_renderer", 0, 3);
    EXPECT_EQ(source_of("client_renderer"), CommandLine);

    for (ConfigLayer layer : {BackendDefault, User, Link, Enforced})
        config_set_string(layer, "ws_secret", 0, "secret");
    config_unset_all_layers("ws_secret");
    EXPECT_EQ(source_of("ws_secret"), BackendDefault);
}

TEST_F(Config, MisuseIsLoggedAndChangesNothing)
{
    LogCapture log;
    EXPECT_EQ(config_get_int(Effective, "encoder_bitrate", 3), 0);
    EXPECT_EQ(config_get_int(Effective, ConfigKey{"host_name"}), 0);
    EXPECT_FALSE(config_set_string(User, "host_name", 1, "Attic"));
    EXPECT_FALSE(config_set_bool(Link, "app_debug", 0, true));
    EXPECT_EQ(log.lines, (Lines{"CONFIG: A bad stream value '3' was provided.",
                                "CONFIG: A bad type '1' was used for key 'host_name'.",
                                "CONFIG: A bad stream value '1' was provided for key 'host_name'.",
                                "CONFIG: A bad config layer '3' was provided for key 'app_debug'."}));
}

TEST_F(Config, LinkWritesOnlyItsOwnKeys)
{
    for (const char *scheme : {"morvek://", "\"morvek:", ""}) {
        config_create();
        std::string link = scheme;
        for (const Setting &setting : config_templates)
            link += format_text("%s=1&", setting.key);
        config_apply_link(link + "encoder_bitrate_1=5&client_resolution_x_1=1920");

        std::set<std::string> written;
        for (const Setting &setting : config_templates)
            if (source_of(ConfigKey::of(setting)) != BuiltIn)
                written.insert(setting.key);
        EXPECT_EQ(written, (std::set<std::string>{"session_id", "connection_name", "host_secret", "peer_id",
                                                  "app_log_level", "client_resolution_x", "client_resolution_y",
                                                  "client_png_cursor", "client_mic_id"}));
        EXPECT_EQ(source_of("encoder_bitrate", 1), BuiltIn);
        EXPECT_EQ(config_get_client_config().video[1].resolution_x, 1920);
    }
}

// Any web page can open a link. It may not turn on the microphone, immersive mode or a long wait, set the secret
// that this computer shares, or set a value beyond its setting's range. The program keeps its own values for the run
// where links put theirs.
TEST_F(Config, LinkTurnsNothingOnAndKeepsToTheRanges)
{
    config_apply_link("morvek://client_mic_passthrough=1:client_immersive=1:client_audio_poll_rate=5:ws_secret=ab12:"
                      "client_resolution_x=2147483647:client_resolution_y=16385:app_log_level=2147483647");
    for (std::string_view key : {"client_mic_passthrough", "client_immersive", "client_audio_poll_rate", "ws_secret",
                                 "client_resolution_x", "client_resolution_y", "app_log_level"})
        EXPECT_EQ(source_of(ConfigKey::find(key).value()), BuiltIn) << key;

    config_apply_link("morvek://client_resolution_x=16384:app_log_level=100");
    EXPECT_EQ(config_get_int(Effective, "client_resolution_x"), 16384);
    EXPECT_EQ(config_get_int(Effective, "app_log_level"), 100);
    EXPECT_FALSE(config_set_int(User, "client_audio_poll_rate", 0, 2'147'483'647));

    EXPECT_TRUE(config_set_int(Link, "client_immersive", 0, 2));
    EXPECT_TRUE(config_set_string(Link, "ws_secret", 0, "ab12"));
}

TEST_F(Config, LinkSchemeIsTakenInAnyCase)
{
    for (const char *scheme : {"morvek://", "MORVEK://", "\"Morvek://", "MoRvEk:"}) {
        config_create();
        config_apply_link(std::string{scheme} + "peer_id=4711:host_secret=cafe1234");
        EXPECT_EQ(config_get_string(Effective, "peer_id"), "4711") << scheme;
        EXPECT_EQ(config_get_string(Effective, "host_secret"), "cafe1234") << scheme;
    }
}

TEST_F(Config, TextForm)
{
    const std::pair<std::string, const char *> cases[] = {
        {" encoder_fps\t= 30 # not:app_flags=1\r\n", R"({"encoder_fps":{"value":30}})"},
        {"host_name=My PC;host_name_1=Other", R"({"host_name":{"value":"MyPC"}})"},
        {"==host_name==a=b", R"({"host_name":{"value":"a"}})"},
        {"app_proxy_address=proxy:8080", R"({"app_proxy_address":{"value":"proxy"}})"},
        {"encoder_fps_2=+60fps", R"({"encoder_fps_2":{"value":60}})"},
        {"encoder_fps_0=true&encoder_fps=TRUE", R"({"encoder_fps":{"value":1}})"},
        {"encoder_fps=99999999999999999999", R"({"encoder_fps":{"value":2147483647}})"},
        {"app_debug=FaLsE", R"({"app_debug":{"value":false}})"},
        {"app_debug=0x", R"({"app_debug":{"value":false}})"},
        {"app_debug=no", R"({"app_debug":{"value":true}})"},
        {"app_debug:app_flags=:encoder_fps_3=1:encoder_fps_9=1:unknown=1:client_poll=7",
         R"({"client_poll":{"value":7}})"},
        {"network_protocol=2:network_protocol=3", "{}"},
        {"host_name=short:host_name=" + std::string(512, 'x'), "{}"},
    };
    for (const auto &[text, expected] : cases) {
        config_create();
        config_parse_text(text, User);
        EXPECT_EQ(user_layer(), expected) << text;
    }
}

TEST_F(Config, BackendEnforcesValuesDefaultsAndLimitsUntilItsNextReply)
{
    const Json remote = json_parse(R"({
        "encoder_bitrate": {"default": 20, "minimum": 5}, "encoder_fps_1": {"value": 30},
        "app_copy_paste": {"value": false}, "app_host": {"value": 0}, "server_max_clients": {"value": 1e12},
        "host_name": {"is_whitelist": false, "characters": "!?"}})");
    ASSERT_TRUE(config_apply_remote(remote, POLICY_FORM));
    EXPECT_EQ(config_get_int(Effective, "encoder_bitrate"), 20);
    EXPECT_EQ(config_get_int(Enforced, "encoder_fps", 1), 30);
    EXPECT_FALSE(config_get_bool(Effective, "app_copy_paste"));
    EXPECT_EQ(source_of("app_host"), BuiltIn);
    EXPECT_EQ(source_of("server_max_clients"), BuiltIn);
    EXPECT_FALSE(config_set_int(User, "encoder_bitrate", 0, 3));
    EXPECT_FALSE(config_parse_text("encoder_bitrate=3", CommandLine));
    EXPECT_TRUE(config_set_int(User, "encoder_bitrate", 1, 3));
    EXPECT_FALSE(config_set_string(User, "host_name", 0, "Who?"));

    const Json flat = json_parse(R"({"ws_host": {"value": "x"}, "app_friends": {"value": "0"}})");
    config_apply_remote(flat, {.clear = true, .keep_ws_host = true});
    EXPECT_FALSE(config_get_bool(Effective, "app_friends"));
    EXPECT_EQ(source_of("ws_host"), BuiltIn);
    EXPECT_TRUE(config_get_bool(Effective, "app_copy_paste"));
    EXPECT_TRUE(config_set_int(User, "encoder_bitrate", 0, 3));
}

TEST_F(Config, EnforcedValueNeverLapsesDuringARefresh)
{
    const Json remote = json_parse(R"({"app_copy_paste": {"value": false}})");
    config_apply_remote(remote, POLICY_FORM);
    std::atomic<bool> refreshing = true;
    const Thread refresher{[&] {
        for (int i = 0; i < 300; i++)
            config_apply_remote(remote, POLICY_FORM);
        refreshing = false;
    }};
    while (refreshing)
        ASSERT_FALSE(config_get_bool(Effective, "app_copy_paste"));
}

TEST_F(Config, RecordsStartWithTheCataloguesDefaults)
{
    EXPECT_EQ(config_get_wscfg(), wscfg{});
    EXPECT_EQ(config_get_network(), MorvekConfig{});
    EXPECT_EQ(config_get_client_config(), MorvekClientConfig{});
    EXPECT_EQ(config_get_host_config(), MorvekHostConfig{});
}

TEST_F(Config, HostRecordRoundTrip)
{
    MorvekHostConfig config;
    config.video[1].bitrate = 20;
    config.encoder_min_qp = 200;
    ASSERT_TRUE(config_set_host_config(config));
    EXPECT_EQ(user_layer(), R"({"encoder_bitrate_1":{"value":20}})");

    config = config_get_host_config();
    copy_text(config.video[2].output, "right");
    config.privacy_mode = true;
    config_set_host_config(config);
    config.virtual_monitors = 1;
    EXPECT_EQ(config_get_host_config(), config);
    EXPECT_EQ(config_get_int(Effective, "host_virtual_monitors"), 0);

    config_set_string(User, "host_name", 0, std::string(300, 'n'));
    EXPECT_EQ(config_get_wscfg().host_name, std::string(255, 'n'));
}

TEST_F(Config, SettingsCanOnlySelectOurOwnHosts)
{
    const std::string staging = config_environments()[1];
    config_set_string(User, "app_environment", 0, "evil.example");
    EXPECT_EQ(config_api_host(), MORVEK_API_PREFIX MORVEK_PRODUCTION_DOMAIN);
    config_set_string(User, "app_environment", 0, staging);
    EXPECT_EQ(config_api_host(), MORVEK_API_PREFIX + staging);

    config_set_string(User, "ws_host", 0, "eu-2." MORVEK_PRODUCTION_DOMAIN);
    EXPECT_EQ(config_ws_host(), "eu-2." MORVEK_PRODUCTION_DOMAIN);
    for (const char *host : {"evil.example/x." MORVEK_PRODUCTION_DOMAIN, "evil.example?." MORVEK_PRODUCTION_DOMAIN,
                             "x." MORVEK_PRODUCTION_DOMAIN ".evil.example", "evil" MORVEK_PRODUCTION_DOMAIN}) {
        config_set_string(User, "ws_host", 0, host);
        EXPECT_EQ(config_ws_host(), MORVEK_SIGNALING_PREFIX + staging) << host;
    }
}

} // namespace
