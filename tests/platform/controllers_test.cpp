// Controllers from the window's messages to the app's events. The system's side of raw input, its HID parser and
// XInput are replaced; a device's file is a named pipe.

#include "hook.h"
#include "recording_app.h"

#include <hidsdi.h>
#include <xinput.h>

#include <cstring>
#include <numeric>
#include <optional>

namespace {

// Its address is its handle. A report is the pressed button's usage, or all of them, and a signed X axis.
struct Device {
    std::wstring path;
    uint16_t vendor_id = 0x1234;
    uint16_t product_id = 0x5678;
    std::string report{};
};

UINT copy_out(const void *data, size_t units, size_t unit_size, void *out, UINT *capacity)
{
    if (!out)
        return *capacity = static_cast<UINT>(units), 0;
    std::memcpy(out, data, units * unit_size);
    return static_cast<UINT>(units);
}

UINT device_info(const Device *device, UINT item, void *out, UINT *capacity)
{
    if (item == RIDI_DEVICENAME)
        return copy_out(device->path.c_str(), device->path.size() + 1, sizeof(wchar_t), out, capacity);
    const RID_DEVICE_INFO info{.dwType = RIM_TYPEHID, .hid = {device->vendor_id, device->product_id}};
    return copy_out(&info, sizeof info, 1, out, capacity);
}

UINT raw_input(Device *device, UINT, RAWINPUT *out)
{
    out->header = {RIM_TYPEHID, 0, device};
    out->data.hid = {static_cast<DWORD>(device->report.size()), 1};
    std::memcpy(reinterpret_cast<char *>(out) + offsetof(RAWINPUT, data.hid.bRawData), device->report.data(),
                device->report.size());
    return static_cast<UINT>(offsetof(RAWINPUT, data.hid.bRawData) + device->report.size());
}

constexpr USAGE LAST_BUTTON = 200;
constexpr uint8_t ALL_BUTTONS = 0xFF;

void replace_hid_parser()
{
    hook_export(
        L"hid.dll", "HidP_GetCaps", +[](void *, HIDP_CAPS *caps) {
            caps->NumberInputButtonCaps = 2;
            caps->NumberInputValueCaps = 1;
            return HIDP_STATUS_SUCCESS;
        });
    hook_export(
        L"hid.dll", "HidP_GetButtonCaps", +[](int, HIDP_BUTTON_CAPS *caps) {
            caps[0] = {.UsagePage = HID_USAGE_PAGE_BUTTON, .IsRange = TRUE, .Range = {1, 8}};
            caps[1] = {.UsagePage = HID_USAGE_PAGE_BUTTON, .IsRange = TRUE, .Range = {9, LAST_BUTTON}};
            return HIDP_STATUS_SUCCESS;
        });
    hook_export(
        L"hid.dll", "HidP_GetValueCaps", +[](int, HIDP_VALUE_CAPS *caps) {
            *caps = {.BitSize = 8, .LogicalMin = -127, .LogicalMax = 127, .NotRange = {TSQ_USAGE_X}};
            return HIDP_STATUS_SUCCESS;
        });
    hook_export(
        L"hid.dll", "HidP_GetUsages",
        +[](int, USAGE, USHORT, USAGE *usages, ULONG *count, void *, uint8_t *report, ULONG size) {
            if (report[0] == ALL_BUTTONS) {
                const ULONG room = std::exchange(*count, LAST_BUTTON);
                if (room < LAST_BUTTON)
                    return HIDP_STATUS_BUFFER_TOO_SMALL;
                std::iota(usages, usages + LAST_BUTTON, USAGE{1});
                return HIDP_STATUS_SUCCESS;
            }
            *usages = report[0];
            *count = 1;
            return size == 2 ? HIDP_STATUS_SUCCESS : HIDP_STATUS_INVALID_REPORT_LENGTH;
        });
    hook_export(L"hid.dll", "HidP_MaxUsageListLength", +[](int, USAGE, void *) { return ULONG{LAST_BUTTON}; });
    hook_export(
        L"hid.dll", "HidP_GetUsageValue", +[](int, USAGE, USHORT, USAGE, ULONG *value, void *, uint8_t *report) {
            *value = report[1];
            return HIDP_STATUS_SUCCESS;
        });
}

std::optional<XINPUT_STATE> second_slot;
XINPUT_VIBRATION vibration;

class Controllers : public RecordingApp {
protected:
    static void SetUpTestSuite()
    {
        hook_export(L"user32.dll", "GetRawInputDeviceInfoW", device_info);
        hook_export(L"user32.dll", "GetRawInputData", raw_input);
        replace_hid_parser();
        hook_export(
            L"xinput1_4.dll", "XInputGetState", +[](DWORD slot, XINPUT_STATE *state) {
                return slot == 1 && second_slot ? *state = *second_slot, ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED;
            });
        hook_export(
            L"xinput1_4.dll", "XInputSetState",
            +[](DWORD, XINPUT_VIBRATION *given) { return vibration = *given, ERROR_SUCCESS; });
    }

    std::string line_for(const TSQ_Event &event) override
    {
        const TSQ_ControllerEvent &pad = event.controller;
        switch (event.type) {
        case TSQ_EVENT_CONNECT:
            return format_text("connect %u %04X:%04X", pad.id, pad.vendor_id, pad.product_id);
        case TSQ_EVENT_DISCONNECT:
            return format_text("disconnect %u", pad.id);
        case TSQ_EVENT_CONTROLLER:
            return format_text("%u %04X: %s", pad.id, pad.vendor_id, describe(pad).c_str());
        case TSQ_EVENT_HID_REPORT:
            return format_text("report %u", event.hid.id);
        default:
            return "";
        }
    }

    Lines change(WPARAM kind, Device &device)
    {
        return send(WM_INPUT_DEVICE_CHANGE, kind, reinterpret_cast<LPARAM>(&device));
    }

    Lines report(Device &device, const std::string &bytes)
    {
        device.report = bytes;
        return send(WM_INPUT, 0, reinterpret_cast<LPARAM>(&device));
    }
};

TEST_F(Controllers, AHidPadFromArrivalToRemoval)
{
    Device pad{L"pad"};
    EXPECT_EQ(change(GIDC_ARRIVAL, pad), Lines{"connect 32 1234:5678"});
    EXPECT_EQ(change(GIDC_ARRIVAL, pad), Lines{"connect 33 1234:5678"});
    EXPECT_EQ(TSQ_AppGetControllerDeviceName(app, 32), nullptr);
    EXPECT_STREQ(TSQ_AppGetControllerDeviceName(app, 33), "pad");

    EXPECT_EQ(report(pad, "\x0A\x81"), (Lines{"report 33", "33 1234: 9 of 64: -32768 0 0 0 0 0"}));
    EXPECT_EQ(report(pad, "\x0A\x81"), Lines{"report 33"});
    EXPECT_EQ(report(pad, "\xC8\x01"), (Lines{"report 33", "33 1234: of 64: 0 0 0 0 0 0"}));
    EXPECT_EQ(report(pad, "\x01"), Lines{});

    std::string all_flags;
    for (int button = 0; button < TSQ_CONTROLLER_BUTTON_MAX; button++)
        all_flags += format_text("%d ", button);
    EXPECT_EQ(report(pad, "\xFF\x7F"), (Lines{"report 33", "33 1234: " + all_flags + "of 64: 32767 0 0 0 255 255"}));

    TSQ_AppActivate(app, false);
    EXPECT_EQ(report(pad, "\x01\x7F"), Lines{"report 33"});
    EXPECT_EQ(change(GIDC_REMOVAL, pad), Lines{"disconnect 33"});
    EXPECT_EQ(report(pad, "\x01\x7F"), Lines{});
}

TEST_F(Controllers, AnXInputPadIsPolledAndItsHidTwinStaysSilent)
{
    second_slot = {1, {XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_LEFT, 0, 9, 1500, 2001, 32767, -32768}};
    EXPECT_EQ(turn(), Lines{}) << "an empty slot is not asked again";

    Device twin{L"HID#VID_045E&IG_00"};
    EXPECT_EQ(change(GIDC_ARRIVAL, twin), Lines{});
    EXPECT_EQ(report(twin, "\x01\x7F"), Lines{});
    EXPECT_EQ(turn(), Lines{"1 045E: 1 7 16 of 17: 0 2000 32767 -32768 0 9"});
    second_slot->dwPacketNumber++;
    second_slot->Gamepad.sThumbLX = -1999;
    EXPECT_EQ(turn(), Lines{});

    TSQ_AppRumbleController(app, 1, 111, 222);
    EXPECT_EQ(std::pair(+vibration.wLeftMotorSpeed, +vibration.wRightMotorSpeed), std::pair(111, 222));

    second_slot.reset();
    EXPECT_EQ(turn(), Lines{"disconnect 1"});
    EXPECT_EQ(turn(), Lines{});
}

TEST_F(Controllers, AReportIsWrittenOrGivenUpForGood)
{
    Device pad{L"\\\\.\\pipe\\pad"};
    change(GIDC_ARRIVAL, pad);

    // The larger report overfills the pipe, so that its write stays pending.
    for (const DWORD size : {16, 4096}) {
        const UniqueFile pipe{
            CreateNamedPipeW(pad.path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 64, 64, 0, nullptr)};
        TSQ_AppWriteControllerReport(app, 32, std::string(size, 'r').data(), size);

        DWORD waiting = 0;
        PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr);
        EXPECT_EQ(waiting, size == 16 ? size : 0);
    }
}

} // namespace
