// Dear ImGui takes one state of the keyboard and the pointer per frame, and has no order within it. While text is being
// edited order matters ("name", Tab, "password"), so events wait in a queue and are spread over as many frames as
// needed.
#include "app/component/glue/glue.h"
#include "tesqua/text.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr float WHEEL_NOTCH = 120;
constexpr float FULL_STICK_SCROLL = 50;
constexpr size_t MAX_WAITING = 1024;

// Moving the focus to another field takes Dear ImGui this long.
constexpr uint32_t FOCUS_FRAMES = 2;

constexpr TSQ_Key MODIFIER_KEYS[] = {TSQ_KEY_LCTRL, TSQ_KEY_RCTRL, TSQ_KEY_LSHIFT, TSQ_KEY_RSHIFT,
                                     TSQ_KEY_LALT,  TSQ_KEY_RALT,  TSQ_KEY_LWIN,   TSQ_KEY_RWIN};

constexpr std::pair<ImGuiKey, TSQ_Key> EDITING_KEYS[] = {
    {ImGuiKey_Tab, TSQ_KEY_TAB},
    {ImGuiKey_LeftArrow, TSQ_KEY_LEFT},
    {ImGuiKey_RightArrow, TSQ_KEY_RIGHT},
    {ImGuiKey_UpArrow, TSQ_KEY_UP},
    {ImGuiKey_DownArrow, TSQ_KEY_DOWN},
    {ImGuiKey_PageUp, TSQ_KEY_PAGE_UP},
    {ImGuiKey_PageDown, TSQ_KEY_PAGE_DOWN},
    {ImGuiKey_Home, TSQ_KEY_HOME},
    {ImGuiKey_End, TSQ_KEY_END},
    {ImGuiKey_Insert, TSQ_KEY_INSERT},
    {ImGuiKey_Delete, TSQ_KEY_DELETE},
    {ImGuiKey_Backspace, TSQ_KEY_BACKSPACE},
    {ImGuiKey_Space, TSQ_KEY_ENTER}, // Dear ImGui presses buttons with "Space"; here Enter does.
    {ImGuiKey_Enter, TSQ_KEY_ENTER},
    {ImGuiKey_Escape, TSQ_KEY_ESCAPE},
};

constexpr std::pair<ImGuiKey, TSQ_Key> SHORTCUT_LETTERS[] = {
    {ImGuiKey_A, TSQ_KEY_A}, {ImGuiKey_C, TSQ_KEY_C}, {ImGuiKey_V, TSQ_KEY_V},
    {ImGuiKey_X, TSQ_KEY_X}, {ImGuiKey_Y, TSQ_KEY_Y}, {ImGuiKey_Z, TSQ_KEY_Z},
};

bool is_key(const TSQ_Event &event)
{
    return event.type == TSQ_EVENT_KEY || event.type == TSQ_EVENT_WEBVIEW_KEY;
}

bool is_modifier(TSQ_Key key)
{
    return std::ranges::count(MODIFIER_KEYS, key) != 0;
}

// Such an event acts on the text as it then stands, so it gets a frame to itself.
// So does Ctrl alone, for Dear ImGui drops the characters of a frame in which it is down.
bool is_command(const TSQ_Event &event)
{
    if (event.type == TSQ_EVENT_BUTTON)
        return event.button.pressed;
    if (!is_key(event) || !event.key.pressed)
        return false;
    return event.key.mods & TSQ_MOD_CTRL || event.key.key == TSQ_KEY_KP_ENTER ||
           std::ranges::count(EDITING_KEYS, event.key.key, &std::pair<ImGuiKey, TSQ_Key>::second) != 0;
}

void take_key(UiGlue &glue, const TSQ_KeyEvent &key)
{
    FrameInput &input = glue.input;
    glue.last_input = InputKind::Keyboard;
    glue.held_mods = key.mods;
    if (!key.pressed || key.key == TSQ_KEY_NONE || key.key >= input.keys.size())
        return;

    input.keys.set(key.key);
    input.mods = key.mods;
    if (key.key == TSQ_KEY_KP_ENTER)
        input.keys.set(TSQ_KEY_ENTER);
    if (key.mods & TSQ_MOD_COMBINATION && !is_modifier(key.key))
        input.shortcut_key = key.key;
}

void move_pointer(UiGlue &glue, int32_t x, int32_t y)
{
    glue.mouse = {static_cast<float>(x), static_cast<float>(y)};
}

void take_button(UiGlue &glue, TSQ_Button button, bool pressed)
{
    size_t index = button - TSQ_BUTTON_LEFT;
    if (index >= glue.buttons.size())
        return;
    glue.buttons[index] = pressed;
    if (pressed)
        glue.input.clicks.set(index);
}

void take_event(UiGlue &glue, const TSQ_Event &event)
{
    switch (event.type) {
    case TSQ_EVENT_KEY:
    case TSQ_EVENT_WEBVIEW_KEY:
        return take_key(glue, event.key);
    case TSQ_EVENT_TEXT:
        // Ctrl+Enter comes as a key and as this character, and must make only one new line.
        if (event.text[0] != '\n')
            TSQ_Strcat(glue.input.text, sizeof glue.input.text, event.text);
        return;
    case TSQ_EVENT_SCROLL:
        glue.input.wheel += static_cast<float>(event.scroll.y) / WHEEL_NOTCH;
        return;
    case TSQ_EVENT_BUTTON:
        if (event.button.pressed)
            move_pointer(glue, event.button.x, event.button.y);
        return take_button(glue, event.button.button, event.button.pressed);
    case TSQ_EVENT_MOTION:
        return move_pointer(glue, event.motion.x, event.motion.y);
    case TSQ_EVENT_PEN:
        move_pointer(glue, event.pen.x, event.pen.y);
        return take_button(glue, TSQ_BUTTON_LEFT, event.pen.flags & TSQ_PEN_FLAG_TOUCHING);
    default:
        return;
    }
}

bool is_typing(const TSQ_Event &event)
{
    return event.type == TSQ_EVENT_TEXT || is_key(event);
}

// A field that is given the keyboard, by Tab or by a page that asks for it, drops the characters of the frame in which
// it takes it.
bool focus_moving(const ImGuiContext &imgui)
{
    return (imgui.NavMoveSubmitted && imgui.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) || imgui.NavNextActivateId != 0;
}

// Whether a field had the keyboard in the last frame. io.WantTextInput tells so only a frame later.
bool editing(const ImGuiContext &imgui)
{
    return imgui.IO.WantTextInput || imgui.WantTextInputNextFrame > 0;
}

void take_waiting_events(UiGlue &glue)
{
    const ImGuiContext &imgui = *glue.imgui;
    bool in_order = editing(imgui) && glue.waiting.size() < MAX_WAITING;
    // Some ask for the keyboard in every frame until a release, which must then get through.
    glue.typing_held = focus_moving(imgui) && !glue.typing_held;
    if (glue.settle_frames > 0) {
        glue.settle_frames--;
        return;
    }

    while (!glue.waiting.empty()) {
        TSQ_Event &event = glue.waiting.front();
        if (glue.typing_held && is_typing(event))
            return;
        bool alone = in_order && is_command(event);
        if (alone && *glue.input.text)
            return;

        take_event(glue, event);
        TSQ_SecureZero(&event, sizeof event);
        glue.waiting.pop_front();
        if (alone) {
            const FrameInput &input = glue.input;
            bool moves_focus = input.keys[TSQ_KEY_TAB] || input.keys[TSQ_KEY_ENTER] || input.clicks.any();
            glue.settle_frames = moves_focus ? FOCUS_FRAMES : 0;
            return;
        }
    }
}

bool holds(const StandardPad &pad, PadInput button)
{
    return pad.buttons & gpmap_button_bit(button);
}

std::optional<ImGuiNavInput> held_direction(const StandardPad &pad)
{
    bool level = std::abs(pad.left_y) <= STICK_DEAD_ZONE;
    if (pad.left_y > STICK_DEAD_ZONE || holds(pad, PAD_DPAD_UP))
        return ImGuiNavInput_DpadUp;
    if (pad.left_y < -STICK_DEAD_ZONE || holds(pad, PAD_DPAD_DOWN))
        return ImGuiNavInput_DpadDown;
    if ((level && pad.left_x < -STICK_DEAD_ZONE) || holds(pad, PAD_DPAD_LEFT))
        return ImGuiNavInput_DpadLeft;
    if ((level && pad.left_x > STICK_DEAD_ZONE) || holds(pad, PAD_DPAD_RIGHT))
        return ImGuiNavInput_DpadRight;
    return std::nullopt;
}

float stick_scroll(const StandardPad &pad)
{
    return std::abs(pad.right_y) > STICK_DEAD_ZONE ? -pad.right_y * FULL_STICK_SCROLL / INT16_MAX : 0;
}

void take_controller(UiGlue &glue, const TSQ_ControllerEvent &event, const StandardPad &pad)
{
    ControllerRecord &record = glue.controllers[event.id];
    auto fresh = [&](PadInput button) { return holds(pad, button) && !holds(record.pad, button); };
    bool confirms = fresh(PAD_A) || fresh(PAD_X), cancels = fresh(PAD_B);
    if (confirms)
        glue.input.keys.set(TSQ_KEY_ENTER);
    if (cancels)
        glue.input.keys.set(TSQ_KEY_ESCAPE);

    bool acts = confirms || cancels || stick_scroll(pad) != 0;
    if (acts)
        glue.last_input = InputKind::Controller;
    if (acts || held_direction(pad))
        glue.active_controller = event.id;

    if (auto change = controller_input_change(record.event, event))
        record.change = change;
    record.event = event;
    record.pad = pad;
}

void navigate_by_controller(UiGlue &glue, ImGuiIO &io)
{
    auto active = glue.active_controller ? glue.controllers.find(*glue.active_controller) : glue.controllers.end();
    if (active == glue.controllers.end() || !glue.controller_navigation)
        return;

    ControllerRecord &record = active->second;
    if (auto direction = held_direction(record.pad)) {
        glue.last_input = InputKind::Controller;
        io.NavInputs[*direction] = imgui_key_repeat(record.repeat, TSQ_GetTime()) ? 1 : 0;
    } else {
        record.repeat = {};
        glue.input.controller_scroll = stick_scroll(record.pad);
    }
}

} // namespace

void imgui_feed_event(UiGlue &glue, const TSQ_Event &event, const StandardPad &pad)
{
    switch (event.type) {
    case TSQ_EVENT_HOTKEY:
        if (event.hotkey < HOTKEY_COUNT)
            glue.input.hotkeys.set(event.hotkey);
        return;
    case TSQ_EVENT_CONTROLLER:
        return take_controller(glue, event.controller, pad);
    case TSQ_EVENT_DISCONNECT:
        glue.controllers.erase(event.controller.id);
        return;
    case TSQ_EVENT_BACK:
        glue.input.back = true;
        return;
    case TSQ_EVENT_MOTION:
        if (event.motion.relative)
            return;
        [[fallthrough]];
    default:
        glue.waiting.push_back(event);
    }
}

void imgui_input_setup(ImGuiIO &io)
{
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    for (auto [imgui_key, key] : EDITING_KEYS)
        io.KeyMap[imgui_key] = static_cast<int>(key);
    for (auto [imgui_key, key] : SHORTCUT_LETTERS)
        io.KeyMap[imgui_key] = static_cast<int>(key);
}

void imgui_input_begin(UiGlue &glue, ImGuiIO &io)
{
    FrameInput &input = glue.input;
    take_waiting_events(glue);
    if (std::exchange(glue.escape_requested, false))
        input.keys.set(TSQ_KEY_ESCAPE);

    io.MousePos = glue.mouse;
    io.MouseWheel = input.wheel;
    for (size_t i = 0; i < glue.buttons.size(); i++)
        io.MouseDown[i] = glue.buttons[i] || input.clicks[i];

    // Every press is a new one, also in the frame after another: the system does the repeating.
    std::ranges::fill(io.KeysDownDuration, -1.f);
    for (size_t key = 0; key < input.keys.size(); key++)
        io.KeysDown[key] = input.keys[key];
    io.KeyShift = input.mods & TSQ_MOD_SHIFT;
    io.KeyCtrl = input.mods & TSQ_MOD_CTRL;
    io.KeyAlt = input.mods & TSQ_MOD_ALT;
    io.KeySuper = input.mods & TSQ_MOD_WIN;
    io.AddInputCharactersUTF8(input.text);

    navigate_by_controller(glue, io);
}

void imgui_input_end(UiGlue &glue)
{
    TSQ_SecureZero(glue.input.text, sizeof glue.input.text);
    glue.input = {};
}
