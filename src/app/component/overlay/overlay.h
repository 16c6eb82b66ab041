// What a window draws over the video while it is connected.
#pragma once

#include "app/component/kit/icons.h"
#include "app/component/ui.h"
#include "client/decode/decoder.h"
#include "tesqua/time.h"

#include <imgui.h>

#include <deque>
#include <optional>
#include <string>

struct OverlayDrag {
    bool was_down = false;
    bool dragging = false;
    bool menu_was_open = false;
    bool pressed_on_button = false;
    ImVec2 press;
    ImVec2 press_offset; // Within the button.
};

struct ChatLine {
    std::string text;
    ChatKind kind;
    bool copyable;
};

struct OverlayChat {
    char input[1024] = "";
    bool input_open = false;
    bool focus_requested = false;
    bool scroll_requested = false;
    std::deque<ChatLine> lines; // Oldest first.
    TSQ_Time last_line = 0;

    void open() { input_open = focus_requested = true; }
};

struct WarningSlot {
    const char *icon;
    bool critical;
    TSQ_Time start = 0; // 0 while it is not shown.
    double duration_ms = 0;
    std::string text;
    float alpha = 169;
    float pulse_direction = 1;
};

struct OverlayState {
    bool host_paused = false;
    bool no_video_yet = true;
    TSQ_Time reset_time = TSQ_GetTime();

    bool button_shown = true;
    ImVec2 button{0.06f, 0.08f}; // As fractions of the window's size.
    OverlayDrag drag;
    float menu_height = 0; // Of its content, in the last frame.
    DecoderProbes decoders;
    OverlayChat chat;

    uint32_t high_queue_frames = 0;
    std::optional<uint32_t> last_congestion_count;
    WarningSlot decoder_warning{ICON_CODEC, false};
    WarningSlot network_warning{ICON_NETWORK, false};
    WarningSlot privacy_warning{ICON_PRIVACY_MODE, true};
    WarningSlot encoding_warning{ICON_SOFTWARE_ENCODING, true};
};

// "client_overlay_button_x" and "_y" count this many steps across the window.
constexpr double OVERLAY_BUTTON_STEPS = 1e9;

constexpr float OVERLAY_BUTTON_SIZE = 40;

// In the first frame of a connection.
void overlay_init(UiState &state, const UiContext &context);

// True when the overlay wants the input.
bool overlay_frame(UiState &state, const UiContext &context);

// For team members, staff and the host's owner.
bool overlay_may_add_screens(const UiContext &context);

// The frame rate that the host aims at for this window's stream.
int32_t overlay_stream_fps(const UiContext &context);
