// Reports of controllers without a driver, read by the system's parser through their own descriptors.

#include "hid/device.h"

namespace {

// A report that simply holds other controls is no failure.
bool acceptable(NTSTATUS status, const char *call)
{
    if (status == HIDP_STATUS_SUCCESS || status == HIDP_STATUS_INCOMPATIBLE_REPORT_ID)
        return true;
    TSQ_Log("tsq_hid_default_state", "'%s' failed with NTSTATUS 0x%X", call, static_cast<unsigned>(status));
    return false;
}

// The parser only reads the report, whatever its declaration says.
char *parser_bytes(Bytes report)
{
    return const_cast<char *>(text_of(report).data());
}

NTSTATUS pressed_usages(HidDevice &device, Bytes report, std::span<USAGE> usages, ULONG &count)
{
    return HidP_GetUsages(HidP_Input, HID_USAGE_PAGE_BUTTON, 0, usages.data(), &count, device.preparsed(),
                          parser_bytes(report), static_cast<ULONG>(report.size()));
}

// The buttons are numbered from the lowest usage, however many groups the descriptor splits them into.
bool read_buttons(HidDevice &device, Bytes report, TSQ_ControllerEvent &state)
{
    int first = UINT16_MAX;
    int last = -1;
    for (const HIDP_BUTTON_CAPS &caps : device.button_caps) {
        if (caps.UsagePage == HID_USAGE_PAGE_BUTTON) {
            first = std::min<int>(first, caps.IsRange ? caps.Range.UsageMin : caps.NotRange.Usage);
            last = std::max<int>(last, caps.IsRange ? caps.Range.UsageMax : caps.NotRange.Usage);
        }
    }
    if (last < first)
        return true;
    state.button_count = static_cast<uint8_t>(std::min<int>(last - first + 1, TSQ_CONTROLLER_BUTTON_MAX));

    // The parser promises nothing unless there is room for every pressed button, which may be more than the flags.
    USAGE few[TSQ_CONTROLLER_BUTTON_MAX];
    std::vector<USAGE> many;
    std::span<USAGE> pressed = few;
    ULONG count = static_cast<ULONG>(pressed.size());
    NTSTATUS status = pressed_usages(device, report, pressed, count);
    if (status == HIDP_STATUS_BUFFER_TOO_SMALL) {
        many.resize(HidP_MaxUsageListLength(HidP_Input, HID_USAGE_PAGE_BUTTON, device.preparsed()));
        pressed = many;
        count = static_cast<ULONG>(pressed.size());
        status = pressed_usages(device, report, pressed, count);
    }
    for (const USAGE usage : pressed.first(status == HIDP_STATUS_SUCCESS ? count : 0)) {
        if (usage >= first && usage - first < state.button_count)
            state.buttons[usage - first] = true;
    }
    return acceptable(status, "HidP_GetUsages");
}

// The parser gives a field's bits as they are, also when its range says that they are signed.
int16_t field_value(const HIDP_VALUE_CAPS &caps, ULONG bits)
{
    if (caps.LogicalMin < 0 && caps.BitSize > 0 && caps.BitSize < 16 && (bits >> (caps.BitSize - 1) & 1))
        bits |= ~0ul << caps.BitSize;
    return static_cast<int16_t>(bits);
}

bool read_values(HidDevice &device, Bytes report, TSQ_ControllerEvent &state)
{
    for (const HIDP_VALUE_CAPS &caps : device.value_caps) {
        if (state.value_count == TSQ_CONTROLLER_VALUE_MAX)
            break;
        ULONG bits = 0;
        const NTSTATUS status =
            HidP_GetUsageValue(HidP_Input, caps.UsagePage, 0, caps.NotRange.Usage, &bits, device.preparsed(),
                               parser_bytes(report), static_cast<ULONG>(report.size()));
        if (!acceptable(status, "HidP_GetUsageValue"))
            return false;
        if (status == HIDP_STATUS_SUCCESS)
            state.values[state.value_count++] = {caps.NotRange.Usage, field_value(caps, bits),
                                                 static_cast<int16_t>(caps.LogicalMin),
                                                 static_cast<int16_t>(caps.LogicalMax)};
    }
    return true;
}

} // namespace

bool tsq_hid_default_state(HidDevice &device, Bytes report, TSQ_ControllerEvent &state)
{
    return read_buttons(device, report, state) && read_values(device, report, state);
}
