// Turns one guest's mouse messages into mouse input on the host.
#pragma once

#include "transport/stream_input.h"

#include <bitset>
#include <cstdint>
#include <optional>

// Where a stream's output lies on the desktop.
struct DesktopRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// What a position in stream pixels is measured against.
struct PointerTarget {
    DesktopRect output;
    bool cursor_hidden = false; // An application has taken the mouse, and expects relative motion.
};

struct GuestMouse {
    struct Position {
        int32_t x;
        int32_t y;
    };

    std::bitset<5> buttons_down;
    std::optional<Position> last_position; // Of absolute motion while the cursor is hidden.
};

void inject_mouse_button(GuestMouse &mouse, const MouseButtonInput &input);
void inject_mouse_wheel(const MouseWheelInput &input);
void inject_mouse_motion(GuestMouse &mouse, const MouseMotionInput &input, const PointerTarget &target);
void inject_release_buttons(GuestMouse &mouse);

// Releases every button that the system holds to be down, whoever pressed it.
void inject_release_system_buttons();
