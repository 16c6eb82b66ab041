// The settings page. Its values live in the settings store; here is only what has to be gathered for it, and what the
// user is in the middle of.
#pragma once

#include "app/component/context.h"
#include "app/component/poll_timer.h"
#include "app/component/stream_choices.h"
#include "client/gamepad_map.h"
#include "core/api.h"
#include "core/window_list.h"
#include "host/driver_state.h"

#include <bitset>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct UiState;

struct DriverInfo {
    DriverStatus installed;

    // From the build server.
    std::string latest_version = "???";
    std::string download_path;
};

struct DriverVersionsFetch {
    bool started = false;
    TSQ_Time failed_at = 0; // Not 0 while it waits to try again.
    double retry_ms = 20'000;
    ApiRequest request;
};

struct GamepadTester {
    uint32_t selected = 0;
    bool show_raw = false;
    std::optional<uint32_t> mapping; // The PadInput that waits for a movement.
};

struct SettingsState {
    bool restart_needed = false;
    std::map<std::string, std::string> drafts; // The text of the fields being edited, by their row's label.
    std::bitset<HOTKEY_COUNT> hotkey_capture;
    GamepadTester tester;

    std::vector<SettingChoice> displays;
    std::vector<SettingChoice> audio_outputs;
    std::vector<SettingChoice> microphones;
    std::vector<SettingChoice> decoders;
    std::vector<SettingChoice> environments;
    PollTimer microphone_check{2'000};
    bool program_data = false;
    bool process_loopback = false;

    DriverInfo display_driver;
    DriverInfo usb_driver;
    PollTimer driver_check{2'000};
    DriverVersionsFetch versions;

    Json approved;
    std::vector<ApplicationEntry> applications;
};

// In every frame without a connection, before any page is drawn.
void settings_refresh(UiState &state, const UiContext &context);

// The tab bar.
void settings_nav(UiState &state, const UiContext &context, float width);

// The section of the current tab, centred in the available width.
void settings_page(UiState &state, const UiContext &context, float available_width);
