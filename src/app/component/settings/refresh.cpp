// Gathers what the settings page offers to choose from. The slow questions are asked only for the tab that needs them.
#include "app/component/current.h"
#include "app/component/glue/glue.h"
#include "app/component/settings/settings.h"
#include "app/component/state.h"
#include "core/data_folder.h"
#include "core/environment.h"
#include "core/os.h"
#include "core/status.h"
#include "host/display/outputs.h"
#include "media/audio_endpoints.h"

#include <utility>

namespace {

constexpr size_t MAX_ENDPOINTS = 30;
constexpr uint32_t FIRST_PROCESS_LOOPBACK_BUILD = 19043;
constexpr double LONGEST_RETRY_MS = 600'000;

SettingChoice make_choice(std::string_view label, uint32_t value, std::string_view text)
{
    SettingChoice choice{.label = "", .value = value};
    copy_text(choice.label, label);
    copy_text(choice.text, text);
    return choice;
}

void take_offer(DriverInfo &driver, const TSQ_JSON *offer)
{
    driver.latest_version = json_string(offer, "version").value_or(driver.latest_version);
    driver.download_path = json_string(offer, "url").value_or("");
}

// Only a request that got no reply at all is repeated.
void driver_versions_poll(SettingsState &settings)
{
    DriverVersionsFetch &fetch = settings.versions;
    if (fetch.failed_at && ms_since(fetch.failed_at) > fetch.retry_ms)
        fetch = {.retry_ms = std::min(fetch.retry_ms * 2, LONGEST_RETRY_MS)};
    if (!std::exchange(fetch.started, true))
        api_request_start(fetch.request, MORVEK_BUILD_HOST, "GET", "/data/versions.json", api_user_agent().c_str(),
                          nullptr, 0);

    Json versions;
    const ApiState result = api_public_poll(fetch.request, versions);
    if (result == ApiState::Done) {
        take_offer(settings.display_driver, TSQ_JSONObjectGetItem(versions, "vdd"));
        take_offer(settings.usb_driver, TSQ_JSONObjectGetItem(versions, "vud"));
    } else if (result == ApiState::Failed && fetch.request.status == MORVEK_ERR_NO_RESPONSE) {
        fetch.failed_at = TSQ_GetTime();
    }
}

void check_drivers(SettingsState &settings)
{
    settings.display_driver.installed = vdd_driver_status();
    settings.usb_driver.installed = vusb_driver_status();
}

void list_host_devices(SettingsState &settings)
{
    settings.program_data = setup_use_program_data();
    settings.process_loopback = os_get_version() >= FIRST_PROCESS_LOOPBACK_BUILD;

    settings.displays.clear();
    for (const DisplayOutput &display : display_adapter_get_all())
        settings.displays.push_back(make_choice(display.name, 0, display.id));
    settings.audio_outputs.clear();
    for (const AudioEndpointEntry &endpoint : audio_adapter_get_all(MAX_ENDPOINTS, false))
        settings.audio_outputs.push_back(make_choice(endpoint.name, 0, endpoint.id));
}

void list_decoders(SettingsState &settings)
{
    settings.decoders.clear();
    for (const DecoderProbe &decoder : decoder_probe())
        if (decoder.h264.supported)
            settings.decoders.push_back(make_choice(decoder.name, decoder.index, ""));
}

void list_microphones(SettingsState &settings)
{
    settings.microphones.clear();
    for (const AudioEndpointEntry &endpoint : audio_adapter_get_all(MAX_ENDPOINTS, true))
        settings.microphones.push_back(make_choice(endpoint.name, 0, microphone_setting(endpoint)));
}

void list_environments(SettingsState &settings)
{
    settings.environments.clear();
    for (const char *name : config_environments())
        settings.environments.push_back(make_choice(name, 0, name));
}

// At once when the tab is entered, and then at the timer's pace while it shows.
bool due_on(const Router &route, ui_route tab, PollTimer &timer)
{
    if (route.entered(tab))
        timer.hurry();
    return route.shows(tab) && timer.take_turn();
}

} // namespace

void settings_refresh(UiState &state, const UiContext &context)
{
    SettingsState &settings = state.settings;
    const Router &route = state.route;
    if (route.entered(ROUTE_LOGIN))
        settings = {};

    // A controller under test must not also move the focus.
    current_glue().controller_navigation = !route.shows(ROUTE_TAB_GAMEPAD);
    if (route.left(ROUTE_TAB_GAMEPAD))
        settings.tester.mapping.reset();
    if (route.left(ROUTE_TAB_HOTKEYS)) {
        settings.hotkey_capture.reset();
        context.request(UI_CB_HOTKEYS_APPLY, false);
    }

    if (!settings.approved)
        settings.approved = whitelist_load(context.data_folder);
    driver_versions_poll(settings);

    const bool never_checked = settings.driver_check.last_start == 0;
    if (never_checked ? settings.driver_check.take_turn() : due_on(route, ROUTE_TAB_HOST, settings.driver_check))
        check_drivers(settings);
    if (route.entered(ROUTE_TAB_HOST))
        list_host_devices(settings);
    if (route.entered(ROUTE_TAB_CLIENT))
        list_decoders(settings);
    if (route.entered(ROUTE_TAB_STAFF))
        list_environments(settings);
    if (due_on(route, ROUTE_TAB_EXPERIMENTAL, settings.microphone_check))
        list_microphones(settings);
    if (route.shows(ROUTE_TAB_APPROVED_APPS))
        settings.applications = window_list(settings.approved);
}
