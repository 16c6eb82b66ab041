// Shows what a controller reports and what its map makes of that, and edits the map.
#include "app/component/current.h"
#include "app/component/glue/glue.h"
#include "app/component/notice.h"
#include "app/component/settings/sections.h"
#include "tesqua/text.h"

#include <utility>

namespace {

constexpr size_t MAX_CONTROLLERS = 16;

// Where the columns begin.
constexpr float STATE_X = 110;
constexpr float RAW_X = 220;
constexpr float ACTIONS_X = 310;

constexpr const char *INPUT_LABELS[PAD_INPUT_COUNT] = {
    "A",
    "B",
    "X",
    "Y",
    "Back",
    "Guide",
    "Start",
    "L Stick",
    "R Stick",
    "L Shoulder",
    "R Shoulder",
    "DPAD Up",
    "DPAD Right",
    "DPAD Down",
    "DPAD Left",
    "L Stick Up",
    "L Stick Right",
    "L Stick Down",
    "L Stick Left",
    "R Stick Up",
    "R Stick Right",
    "R Stick Down",
    "R Stick Left",
    "L Trigger",
    "R Trigger",
};

struct GamepadSlot {
    TSQ_ControllerEvent event;
    StandardPad pad;
    std::optional<GamepadMapEntry> captured; // Seen by this frame only.
};

const char *type_name(TSQ_Controller type)
{
    switch (type) {
    case TSQ_CONTROLLER_XINPUT:
        return "XInput";
    case TSQ_CONTROLLER_NINTENDO:
        return "Switch";
    case TSQ_CONTROLLER_DUALSHOCK4:
        return "PS4";
    case TSQ_CONTROLLER_DUALSENSE:
        return "PS5";
    case TSQ_CONTROLLER_XBOX_BT:
    case TSQ_CONTROLLER_XINPUT_HID:
        return "Xbox";
    default:
        return "HID";
    }
}

std::vector<GamepadSlot> take_slots()
{
    std::vector<GamepadSlot> slots;
    for (auto &[id, record] : current_glue().controllers)
        if (slots.size() < MAX_CONTROLLERS)
            slots.push_back({record.event, record.pad, std::exchange(record.change, std::nullopt)});
    return slots;
}

// How far an analog input is pushed its own way; 0 inside its dead zone.
int32_t analog_value(const StandardPad &pad, uint32_t input)
{
    const int32_t values[] = {pad.left_y,  pad.left_x,  pad.left_y,  pad.left_x,       pad.right_y,
                              pad.right_x, pad.right_y, pad.right_x, pad.left_trigger, pad.right_trigger};
    const int32_t value = values[input - PAD_LEFT_UP];
    const int32_t travel = gpmap_full_value(input) < 0 ? -value : value;
    return travel > (input >= PAD_LEFT_TRIGGER ? TRIGGER_THRESHOLD : STICK_DEAD_ZONE) ? value : 0;
}

std::string state_text(const StandardPad &pad, uint32_t input)
{
    if (const uint16_t bit = gpmap_button_bit(input))
        return pad.buttons & bit ? "Pressed" : "--";
    return std::to_string(analog_value(pad, input));
}

std::string entry_text(const GamepadMapEntry &entry)
{
    constexpr const char *HAT_DIRECTIONS[] = {".U", ".R", ".D", ".L"};
    const int32_t direction = entry.direction;
    switch (entry.kind) {
    case GamepadEntryKind::Button:
        return format_text("B%u", entry.index);
    case GamepadEntryKind::Value:
        return format_text("V%u%s", entry.index, direction == -1 ? "-" : direction == 1 ? "+" : "");
    case GamepadEntryKind::Hat:
        return format_text("V%u%s", entry.index, direction >= 1 && direction <= 4 ? HAT_DIRECTIONS[direction - 1] : "");
    default:
        return "None";
    }
}

// The page's section is a group, so the columns count from its edge.
void table_line(std::string_view input, std::string_view state, std::string_view raw, Font font = Font::Regular20)
{
    ui_space(px(5));
    ui_text(input, font);
    ImGui::SameLine(px(STATE_X));
    ui_text(state, font);
    ImGui::SameLine(px(RAW_X));
    ui_text(raw, font);
}

void raw_rows(const TSQ_ControllerEvent &event)
{
    table_line("Input", "State", "Min / Max", Font::Bold20);
    for (uint32_t i = 0; i < event.button_count; i++)
        table_line(format_text("B%u", i), event.buttons[i] ? "1" : "0", "0 / 1");
    for (uint32_t i = 0; i < event.value_count; i++) {
        const TSQ_ControllerValue &value = event.values[i];
        table_line(format_text("V%u (0x%02X)", i, value.usage), std::to_string(value.data),
                   format_text("%d / %d", value.min, value.max));
    }
}

void copy_map_button(const SettingsPage &page, const TSQ_ControllerEvent &event, const GamepadMap &map)
{
    const ButtonLook look{.hovered = COLOR_HIGHLIGHT, .border = COLOR_TEXT, .padding = px(20, 8), .rounding = px(4)};
    if (!ui_custom_button("Copy Map String", look))
        return;
    ImGui::SetClipboardText(gpmap_to_string(event.vendor_id, event.product_id, map).c_str());
    notice_raise(page.ui, {.kind = NoticeKind::Success,
                           .duration_ms = 4'000,
                           .text = "Controller map string copied to clipboard.",
                           .button = "Dismiss"});
}

void gamepad_map_rows(const SettingsPage &page, const GamepadSlot &slot)
{
    const TSQ_ControllerEvent &event = slot.event;
    std::optional<uint32_t> &mapping = page.state.tester.mapping;
    GamepadMap map = gpmap_get(page.context.gamepad_maps, event.vendor_id, event.product_id);
    const auto assign = [&](uint32_t input, const GamepadMapEntry &entry) {
        map[input] = entry;
        gpmap_set(*page.context.gamepad_maps, event.vendor_id, event.product_id, map);
        gpmap_save(*page.context.gamepad_maps, page.context.data_folder);
    };

    // Before the rows, so that the controller's button which presses "Map" is not itself taken.
    if (mapping && slot.captured)
        assign(*std::exchange(mapping, std::nullopt), *slot.captured);

    table_line("Input", "State", "Raw", Font::Bold20);
    ImGui::SameLine(px(ACTIONS_X));
    ui_text("Actions", Font::Bold20);
    for (uint32_t input = 0; input < PAD_INPUT_COUNT; input++) {
        Style style;
        style.id(input);
        table_line(INPUT_LABELS[input], mapping == input ? "Do something..." : state_text(slot.pad, input),
                   entry_text(map[input]));
        ImGui::SameLine(px(ACTIONS_X));
        if (ui_text_button("Map"))
            mapping = input;
        ImGui::SameLine(0, px(15));
        if (ui_text_button("Unmap", {}, map[input].kind == GamepadEntryKind::None))
            assign(input, {});
    }
    ui_space(px(20));
    copy_map_button(page, event, map);
}

void controller_selector(const SettingsPage &page, const std::vector<GamepadSlot> &slots)
{
    GamepadTester &tester = page.state.tester;
    std::vector<SettingChoice> choices(slots.size());
    for (size_t i = 0; i < slots.size(); i++) {
        const TSQ_ControllerEvent &event = slots[i].event;
        copy_text(choices[i].label, format_text("%s Controller #%u (%04X/%04X)", type_name(event.type), event.id,
                                                event.vendor_id, event.product_id));
    }
    tester.selected = settings_combo(choices, tester.selected, page.width - px(70)).value_or(tester.selected);

    ImGui::SameLine(0, px(25));
    if (ui_text_button("Reset", px(0, 10))) {
        const TSQ_ControllerEvent &event = slots[tester.selected].event;
        tester.mapping.reset();
        gpmap_remove(*page.context.gamepad_maps, event.vendor_id, event.product_id);
        gpmap_save(*page.context.gamepad_maps, page.context.data_folder);
    }
}

} // namespace

void gamepad_tester(const SettingsPage &page)
{
    GamepadTester &tester = page.state.tester;
    const std::vector<GamepadSlot> slots = take_slots();
    if (tester.selected >= slots.size()) {
        tester.selected = 0;
        tester.mapping.reset();
    }
    if (slots.empty())
        return ui_text("No controllers detected.");

    controller_selector(page, slots);
    ui_space(px(20));
    ui_toggle("Show Raw Data", tester.show_raw);
    ui_space(px(20));
    if (tester.show_raw)
        raw_rows(slots[tester.selected].event);
    else
        gamepad_map_rows(page, slots[tester.selected]);
    ui_space(px(30));
}
