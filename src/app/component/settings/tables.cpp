// The rows of each section of the settings page, and the rules that fit them to this computer and this account.
#include "app/component/settings/rows.h"
#include "core/config.h"
#include "core/os.h"
#include "host/echo_cancel.h"
#include "host/gamepad/pad.h"
#include "tesqua/system.h"

#include <utility>

namespace {

constexpr const char *NO_DRIVER = "Driver not installed";

constexpr int32_t ECHO_CANCEL_NEW = static_cast<int32_t>(EchoCancel::Process);
constexpr int32_t GAMEPAD_DUALSENSE = static_cast<int32_t>(ControllerKind::DualSense);
constexpr std::pair<uint32_t, uint32_t> FIRST_MICROPHONE_DRIVER{2, 5};

constexpr SettingChoice OFF_ON[] = {{"Off", 0}, {"On", 1}};
constexpr SettingChoice WINDOW_MODES[] = {{"Windowed", 1}, {"Fullscreen", 0}};
constexpr SettingChoice RENDERERS[] = {{"Direct3D 11", 3}, {"Direct3D 12 (Beta)", 4}, {"Vulkan (Experimental)", 5}};
constexpr SettingChoice IMMERSIVE_MODES[] = {{"Off", 0}, {"Keyboard", 2}, {"Mouse", 3}, {"Both", 1}};
constexpr SettingChoice ENABLED_DISABLED[] = {{"Enabled", 1}, {"Disabled", 0}};
constexpr SettingChoice DISPLAY_COUNTS[] = {{"None", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
constexpr SettingChoice FRAME_RATES[] = {{"30", 30}, {"60", 0}, {"100", 100}, {"120", 120}, {"144", 144}, {"240", 240}};
constexpr SettingChoice ECHO_MODES[] = {{"Off", 0}, {"New", ECHO_CANCEL_NEW}};
constexpr SettingChoice ECHO_APPLICATIONS[] = {
    {"None", 0, "none"},       {"Discord", 0, "discord.exe"},       {"Slack", 0, "slack.exe"},
    {"Skype", 0, "skype.exe"}, {"Microsoft Zuzud", 0, "zuzud.exe"}, {"Zoom", 0, "zoom.exe"},
};
constexpr SettingChoice GAMEPAD_MODES[] = {{"Enabled", GAMEPAD_MODE_VUSB}, {"Disabled", 1}};
constexpr SettingChoice GAMEPAD_TYPES[] = {{"Xbox 360", 1}, {"DualShock 4", 2}, {"DualSense", GAMEPAD_DUALSENSE}};
constexpr SettingChoice QUALITIES[] = {{"Lowest Latency", 5}, {"Balanced", 0}, {"Highest Quality", 64}};
constexpr SettingChoice CONGESTION_LEVELS[] = {{"Old", 0}, {"New - Sensitive", 1}, {"New - Relaxed", 2}};
constexpr SettingChoice AUDIO_CODECS[] = {{"Compressed (Opus)", 0}, {"Uncompressed (RAW)", 1}};
constexpr SettingChoice MICROPHONE_MODES[] = {{"On", 1}, {"Persistent", 2}, {"Off", 0}};

int32_t effective_int(IntKey key)
{
    return config_get_int(ConfigLayer::Effective, key);
}

template <std::vector<SettingChoice> SettingsState::*LIST>
void choices_from(SettingRow &row, const SettingsPage &page)
{
    row.choices = page.state.*LIST;
}

template <bool FeatureSet::*FEATURE>
void needs_feature(SettingRow &row, const SettingsPage &page)
{
    row.hidden = !(page.context.features.*FEATURE);
}

void needs_usb_driver(SettingRow &row, const SettingsPage &page)
{
    if (!page.state.usb_driver.installed.present)
        row.disabled = NO_DRIVER;
}

// The host's own view: with privacy mode it has a virtual display even when none is asked for.
void adapt_virtual_displays(SettingRow &row, const SettingsPage &page)
{
    row.shown = config_get_host_config().virtual_monitors;
    if (!page.state.display_driver.installed.present)
        row.disabled = NO_DRIVER;
}

void virtual_displays_chosen(SettingsState &, int32_t, int32_t count)
{
    if (count == 0)
        config_set_bool(ConfigLayer::User, "host_privacy_mode", 0, false);
}

void adapt_privacy_mode(SettingRow &row, const SettingsPage &page)
{
    if (!page.state.display_driver.installed.present)
        row.disabled = NO_DRIVER;
    else if (config_get_host_config().virtual_monitors == 0)
        row.disabled = "Disabled: Needs Virtual Display";
}

void adapt_display_fallback(SettingRow &row, const SettingsPage &page)
{
    if (!page.state.display_driver.installed.present)
        row.disabled = NO_DRIVER;
    else if (config_get_host_config().virtual_monitors > 0)
        row.disabled = "Disabled: Virtual Display is Enabled";
}

void adapt_echo_cancelling(SettingRow &row, const SettingsPage &page)
{
    if (page.state.process_loopback)
        row.description = "Prevents echo while using certain apps on the host computer. Restart required for switching "
                          "to or from \"New\".";
    else
        row.choices = row.choices.first(1);
}

void echo_cancelling_chosen(SettingsState &state, int32_t before, int32_t after)
{
    state.restart_needed |= before == ECHO_CANCEL_NEW || after == ECHO_CANCEL_NEW;
}

void adapt_echo_selection(SettingRow &row, const SettingsPage &page)
{
    row.hidden = !page.state.process_loopback;
    if (effective_int("host_audio_cancel") != ECHO_CANCEL_NEW)
        row.disabled = "Requires \"New\" to be selected";
}

void adapt_gamepad_type(SettingRow &row, const SettingsPage &page)
{
    if (!page.state.usb_driver.installed.present || effective_int("host_gamepad_mode") != GAMEPAD_MODE_VUSB) {
        row.choices = row.choices.first(2);
        row.note = ds4_touchpad_note;
    } else if (effective_int("host_gamepad_type") == GAMEPAD_DUALSENSE) {
        row.note = dualsense_driver_note;
    }
}

void adapt_host_name(SettingRow &row, const SettingsPage &)
{
    row.hint = TSQ_GetHostname();
}

void adapt_machine_user(SettingRow &row, const SettingsPage &page)
{
    row.hidden = page.state.program_data;
}

void adapt_client_port(SettingRow &row, const SettingsPage &)
{
    row.hidden = !config_get_bool(ConfigLayer::Effective, "app_client");
}

void adapt_host_port(SettingRow &row, const SettingsPage &)
{
    row.hidden = !os_is_win8_or_later();
}

void adapt_microphone_passthrough(SettingRow &row, const SettingsPage &page)
{
    row.hidden = !page.context.features.mic_passthrough;
    if (page.state.microphones.empty())
        row.disabled = "No Microphone Permission";
}

void adapt_microphone_selection(SettingRow &row, const SettingsPage &page)
{
    row.choices = page.state.microphones;
    row.hidden = !page.context.features.mic_passthrough || row.choices.empty() ||
                 !config_get_bool(ConfigLayer::Effective, "client_mic_passthrough");
}

// Also turns off a virtual microphone that the driver cannot provide.
void adapt_host_microphone(SettingRow &row, const SettingsPage &page)
{
    const DriverStatus &driver = page.state.usb_driver.installed;
    row.hidden = !page.context.features.mic_passthrough;
    if (row.hidden || (driver.present && std::pair{driver.major, driver.minor} >= FIRST_MICROPHONE_DRIVER))
        return;
    row.disabled = driver.present ? "Requires driver 0.2.5.0 or later" : NO_DRIVER;
    config_set_int(ConfigLayer::User, "host_virtual_microphone", 0, 0);
}

constexpr SettingRow CLIENT[] = {
    {.label = "Enhanced Pen",
     .key = ConfigKey{"client_enhanced_pen"},
     .description = "Enable enhanced pen functionality while connected, such as tilt, rotation, and pressure. NOTE: "
                    "This will enable Windows Ink mode on the host."},
    {.label = "Overlay",
     .key = ConfigKey{"client_overlay"},
     .description = "Display the Morvek button and overlay while connected."},
    {.label = "Overlay Warnings",
     .key = ConfigKey{"client_overlay_warnings"},
     .description = "Display network and hardware perfomance warnings in the client overlay."},
    {.label = "Swap Command and Ctrl for MacOS",
     .key = ConfigKey{"client_macos_key_swap"},
     .description =
         "When connecting to a MacOS host from a non-MacOS client, or connecting to a Windows host from a MacOS "
         "client, swap the functionality of the Ctrl and Command/Windows keys for easier hotkey actions.",
     .choices = OFF_ON},
    {.label = "Window Mode",
     .key = ConfigKey{"client_windowed"},
     .description = "Switch to fullscreen mode or remain in windowed mode when connecting to the host.",
     .choices = WINDOW_MODES},
    {.label = "Renderer",
     .key = ConfigKey{"client_renderer"},
     .description = "Graphics API used for application rendering. Direct3D 11 is preferred. Restart required.",
     .choices = RENDERERS,
     .restart = true},
    {.label = "VSync",
     .key = ConfigKey{"client_vsync"},
     .description = "VSync increases latency, but eliminates screen tearing. Restart required.",
     .restart = true},
    {.label = "Decoder",
     .key = ConfigKey{"client_decoder_index"},
     .description = "Select which decoder Morvek should use. Hardware decoding decreases latency and resource "
                    "consumption. Only set to Software for compatibility reasons.",
     .adapt = choices_from<&SettingsState::decoders>},
    {.label = "H.265 (HEVC)",
     .key = ConfigKey{"client_decoder_h265"},
     .description = "Attempt to stream using the next-generation H.265 video codec, falling back to H.264 if both "
                    "computers don't support it. Turning this on may ignore the Decoder setting above."},
    {.label = "Immersive Mode",
     .key = ConfigKey{"client_immersive"},
     .description = "Pass certain hotkeys (such as Alt+Tab) to the host and lock the mouse to the Morvek window.",
     .choices = IMMERSIVE_MODES},
};

constexpr SettingRow HOST[] = {
    {.label = "Hosting Enabled",
     .key = ConfigKey{"app_host"},
     .description = "Allow connections to this computer.",
     .choices = ENABLED_DISABLED},
    {.label = "Host Name",
     .key = ConfigKey{"host_name"},
     .description = "The name of your computer. Leave blank to use the hostname.",
     .kind = ROW_TEXT_INPUT,
     .adapt = adapt_host_name},
    {.label = "Resolution",
     .key = std::nullopt,
     .description = "Automatically adjust the host resolution only when the computer owner connects.",
     .kind = ROW_RESOLUTION,
     .choices = RESOLUTION_CHOICES},
    {.label = "Bandwidth Limit",
     .key = ConfigKey{"encoder_bitrate"},
     .description = "The maximum bandwidth used by Morvek, split between all connected guests.",
     .choices = BANDWIDTH_CHOICES},
    {.label = "Virtual Displays (Beta)",
     .key = ConfigKey{"host_virtual_monitors"},
     .description = "Add additional virtual displays to the host during owner connections. This feature requires the "
                    "Morvek Virtual Display Driver.",
     .choices = DISPLAY_COUNTS,
     .note = vdd_download_link,
     .adapt = adapt_virtual_displays,
     .chosen = virtual_displays_chosen},
    {.label = "Privacy Mode",
     .key = ConfigKey{"host_privacy_mode"},
     .description = "While virtual monitors are enabled, shut off all physical displays connected to the host. The "
                    "host computer will be automatically locked after the last guest disconnects. This feature "
                    "requires the Morvek Virtual Display Driver and at least one virtual display enabled.",
     .note = vdd_download_link,
     .adapt = adapt_privacy_mode},
    {.label = "Fallback To Virtual Display",
     .key = ConfigKey{"host_virtual_monitor_fallback"},
     .description = "Adds a single virtual display if no other displays are present. This feature requires the Morvek "
                    "Virtual Display Driver.",
     .note = vdd_download_link,
     .adapt = adapt_display_fallback},
    {.label = "FPS",
     .key = ConfigKey{"encoder_fps"},
     .description = "Video stream frames per second. WARNING: Setting this above 60 may cause instability on some "
                    "devices. If set too high, Morvek may attempt to revert to a safe resolution.",
     .choices = FRAME_RATES},
    {.label = "Idle Kick Timer",
     .key = ConfigKey{"host_idle_kick_time"},
     .description = "The number of minutes after which an idle client is kicked. Idle time is the time since the last "
                    "button, keyboard, or pen input. The minimum time is 5 minutes, 0 is off.",
     .kind = ROW_INT_INPUT},
    {.label = "Exclusive Input Mode",
     .key = ConfigKey{"host_exclusive_input"},
     .description = "Only one guest can control the mouse at a time. The host will always be able to take control from "
                    "guests by moving their mouse."},
    {.label = "Display",
     .key = ConfigKey{"host_output"},
     .description = "Select which monitor Morvek should capture.",
     .kind = ROW_TEXT_CHOICE,
     .adapt = choices_from<&SettingsState::displays>},
    {.label = "Audio",
     .key = ConfigKey{"host_audio_id"},
     .description = "Select which audio device Morvek should capture.",
     .kind = ROW_TEXT_CHOICE,
     .adapt = choices_from<&SettingsState::audio_outputs>},
    {.label = "Echo Cancelling",
     .key = ConfigKey{"host_audio_cancel"},
     .description = "Prevents echo from using Discord on the host computer.",
     .choices = ECHO_MODES,
     .adapt = adapt_echo_cancelling,
     .chosen = echo_cancelling_chosen},
    {.label = "Echo Selection",
     .key = ConfigKey{"echo_app_selection"},
     .description = "The selected app to be excluded from the client audio.",
     .kind = ROW_TEXT_CHOICE,
     .choices = ECHO_APPLICATIONS,
     .adapt = adapt_echo_selection},
    {.label = "Virtual Tablet (Beta)",
     .key = ConfigKey{"host_virtual_tablet"},
     .description = "Creates a virtual Wacom Intuos Pro (M) device which can be used in combination with a 2017 (or "
                    "later) Wacom Tablet, when connecting from a Windows client. This feature replaces Windows Ink pen "
                    "injection and simulates a native Wacom tablet experience.",
     .note = vusb_download_link,
     .adapt = needs_usb_driver},
    {.label = "Morvek Virtual USB Gamepads (Beta)",
     .key = ConfigKey{"host_gamepad_mode"},
     .description = "Use our new Morvek VUSB driver for guest's gamepads. If VUSB cannot be found, ViGEm will be used "
                    "automatically. Restart required.",
     .choices = GAMEPAD_MODES,
     .restart = true,
     .note = vusb_download_link,
     .adapt = needs_usb_driver},
    {.label = "Virtual Gamepad Type",
     .key = ConfigKey{"host_gamepad_type"},
     .description = "The virtual gamepad type assigned to guests when connected. Restart required.",
     .choices = GAMEPAD_TYPES,
     .restart = true,
     .adapt = adapt_gamepad_type},
    {.label = "Quality",
     .key = ConfigKey{"encoder_min_qp"},
     .description = "\"Lowest Latency\" prioritizes low input delay, \"Highest Quality\" prioritizes image quality. "
                    "Prioritizing image quality may add significant latency and is best used on modern, high end GPUs.",
     .choices = QUALITIES},
    {.label = "Machine Level User",
     .key = std::nullopt,
     .description = "Machine Level User functionality has been removed, but you can get the same behavior by "
                    "reinstalling Morvek and choosing a Shared Installation.",
     .kind = ROW_DOWNLOAD,
     .adapt = adapt_machine_user},
};

constexpr SettingRow APPROVED_APPS[] = {
    {.label = "",
     .key = ConfigKey{"host_require_whitelist"},
     .description = "When a guest connects to your computer, they will only be able to see and interact with the apps "
                    "selected below."},
};

constexpr SettingRow NETWORK[] = {
    {.label = "Client Port",
     .key = ConfigKey{"network_client_start_port"},
     .description = "The port the client will use when connecting to a host. Set to 0 to use a pseudorandom default. "
                    "Must be greater than 1024 and less than 65535. Restart required.",
     .kind = ROW_PORT_INPUT,
     .restart = true,
     .note = client_port_note,
     .adapt = adapt_client_port},
    {.label = "Host Start Port",
     .key = ConfigKey{"network_server_start_port"},
     .description = "The first port the host will try to use when accepting guests. Set to 0 to use a pseudorandom "
                    "default. Must be greater than 1024 and less than 65535. Restart required.",
     .kind = ROW_PORT_INPUT,
     .restart = true,
     .note = host_port_note,
     .adapt = adapt_host_port},
    {.label = "UPnP",
     .key = ConfigKey{"network_upnp"},
     .description = "UPnP increases the chance of successful peer-to-peer connections. Restart required.",
     .restart = true},
    {.label = "Congestion Algorithm",
     .key = ConfigKey{"network_cg_level"},
     .description =
         "Behavior when network conditions deteriorate or increasing bitrate begins getting throttled. Don't change "
         "this unless you are having network problems. This setting is most important on the host.",
     .choices = CONGESTION_LEVELS},
    {.label = "Audio Codec",
     .key = ConfigKey{"network_raw_audio"},
     .description = "Stream audio using Opus for high quality compressed audio (default) or, select uncompressed audio "
                    "(on host and client) when quality is important and host bandwidth is not limited. Both codecs use "
                    "48.000kHz/2-channel audio. Restart required.",
     .choices = AUDIO_CODECS,
     .restart = true},
};

constexpr SettingRow STAFF[] = {
    {.label = "Channel",
     .key = ConfigKey{"app_channel"},
     .description = "Development channel for staging binaries. Restart required.",
     .kind = ROW_TEXT_INPUT,
     .restart = true},
    {.label = "UI Channel",
     .key = ConfigKey{"app_ui_channel"},
     .description = "Development channel for staging versions of the Web UI. Restart required.",
     .kind = ROW_TEXT_INPUT,
     .restart = true},
    {.label = "Debug Mode",
     .key = ConfigKey{"app_debug"},
     .description = "Pop a console window on Windows and log additional information. Restart required.",
     .restart = true},
    {.label = "Environment",
     .key = ConfigKey{"app_environment"},
     .description = "Backend environment used for API and WebSocket requests.",
     .kind = ROW_TEXT_CHOICE,
     .adapt = choices_from<&SettingsState::environments>},
    {.label = "Ignore Downtime",
     .key = ConfigKey{"ignore_downtime"},
     .description = "Ignore the downtime.json file, which makes clients back off when the backend API is unavailable"},
};

constexpr SettingRow EXPERIMENTAL[] = {
    {.label = "10-Bit Color (Experimental)",
     .key = ConfigKey{"client_decoder_10bit"},
     .description = "Attempt to stream using high bit depth (10-bit). This allows for minimally better color accuracy "
                    "at the cost of latency and network bandwidth. This setting will only be effective when HEVC is "
                    "enabled. Turning this on may ignore the Decoder setting above.",
     .adapt = needs_feature<&FeatureSet::ten_bit_color>},
    {.label = "New UI (HIGHLY EXPERIMENTAL)",
     .key = ConfigKey{"client_web_ui"},
     .description = "Switch to our brand spanking new UI. RESTART REQUIRED.\n\nCAUTION! This is currently deep in "
                    "development so it is not feature complete and hosting will be disabled. Would you be extra "
                    "awesome and take the extra step of reporting any bugs to us, too?",
     .restart = true,
     .adapt = needs_feature<&FeatureSet::web_ui>},
    {.label = "Client - Microphone Passthrough (Experimental)",
     .key = ConfigKey{"client_mic_passthrough"},
     .description = "Send client microphone to the host on an owner connection.",
     .note = mic_driver_note,
     .adapt = adapt_microphone_passthrough},
    {.label = "Client - Microphone Selection",
     .key = ConfigKey{"client_mic_id"},
     .description = "Select which microphone input Morvek should send.",
     .kind = ROW_TEXT_CHOICE,
     .adapt = adapt_microphone_selection},
    {.label = "Host - Microphone (Experimental)",
     .key = ConfigKey{"host_virtual_microphone"},
     .description =
         "Creates a virtual microphone device which can be used in combination with a client microphone for basic "
         "microphone passthrough. This feature requires that the guest have microphone passthrough enabled.",
     .choices = MICROPHONE_MODES,
     .note = vusb_download_link,
     .adapt = adapt_host_microphone},
};

} // namespace

const std::span<const SettingRow> CLIENT_ROWS = CLIENT;
const std::span<const SettingRow> HOST_ROWS = HOST;
const std::span<const SettingRow> APPROVED_APPS_ROWS = APPROVED_APPS;
const std::span<const SettingRow> NETWORK_ROWS = NETWORK;
const std::span<const SettingRow> STAFF_ROWS = STAFF;
const std::span<const SettingRow> EXPERIMENTAL_ROWS = EXPERIMENTAL;
