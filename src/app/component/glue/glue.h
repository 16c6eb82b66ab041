// What joins a window to Dear ImGui: its context, fonts and pictures, its input, and the draw lists for its renderer.
#pragma once

#include "app/component/glue/controller.h"
#include "app/component/glue/draw_data.h"
#include "app/component/kit/images.h"
#include "app/component/kit/theme.h"
#include "app/component/ui.h"

#include <bitset>
#include <cfloat>
#include <deque>
#include <map>

// The input of one frame.
struct FrameInput {
    std::bitset<512> keys;               // Pressed, by TSQ_Key.
    TSQ_Mod mods = 0;                    // Held at the last of those presses.
    TSQ_Key shortcut_key = TSQ_KEY_NONE; // The last key, itself no modifier, that was pressed with one.
    std::bitset<HOTKEY_COUNT> hotkeys;
    std::bitset<3> clicks; // Buttons that went down, also if they are up again.
    float wheel = 0;       // In notches.
    float controller_scroll = 0;
    char text[1024] = "";
    bool back = false;
};

enum class InputKind {
    None,
    Keyboard,
    Controller,
};

struct UiGlue {
    ImGuiContext *imgui = nullptr;
    FontTable fonts{};
    float scale = 0;
    ImageCache images;
    DrawDataStore draw_data;
    UiRects overlay{};
    TSQ_Time last_frame = 0;

    std::deque<TSQ_Event> waiting; // Keyboard and pointer events that no frame has seen yet.
    uint32_t settle_frames = 0;    // That pass before the next of them.
    bool typing_held = false;      // In this frame, for a field that is taking the keyboard.
    FrameInput input;
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    std::bitset<3> buttons; // Held.
    TSQ_Mod held_mods = 0;
    InputKind last_input = InputKind::None;
    bool escape_requested = false; // The next frame sees Escape pressed.
    ImVec2 field_menu_position;

    std::map<uint32_t, ControllerRecord> controllers; // By id.
    std::optional<uint32_t> active_controller;
    bool controller_navigation = true;
};

// Builds the fonts for this scale; their pixels stay in the atlas until the next call.
void ui_glue_build_fonts(UiGlue &glue, float scale);

void imgui_input_setup(ImGuiIO &io);

// Hands a frame its input, and forgets it afterwards.
void imgui_input_begin(UiGlue &glue, ImGuiIO &io);
void imgui_input_end(UiGlue &glue);

// During a frame: pointer input over this part of the window is kept from the host.
void ui_claim_rect(ImVec2 position, ImVec2 size);
