// The events that an app delivers to its event function.
#pragma once

#include "tesqua/controller.h"
#include "tesqua/keys.h"
#include "tesqua/window.h"

#include <cstdint>

enum TSQ_EventType : uint32_t {
    TSQ_EVENT_NONE = 0,
    TSQ_EVENT_CLOSE = 1, // The user asked to close the window; it stays open.
    TSQ_EVENT_QUIT = 3,  // The user's session is ending.
    TSQ_EVENT_FOCUS = 4,
    TSQ_EVENT_KEY = 5,
    TSQ_EVENT_HOTKEY = 6,
    TSQ_EVENT_TEXT = 7,
    TSQ_EVENT_SCROLL = 8,
    TSQ_EVENT_BUTTON = 9,
    TSQ_EVENT_MOTION = 10,
    TSQ_EVENT_CONTROLLER = 11,
    TSQ_EVENT_CONNECT = 12,    // HID controllers only; `controller` holds just the three ids.
    TSQ_EVENT_DISCONNECT = 13, // `controller` holds no state.
    TSQ_EVENT_PEN = 14,
    TSQ_EVENT_DROP = 15,
    TSQ_EVENT_CLIPBOARD = 16, // Another program changed the clipboard.
    TSQ_EVENT_TRAY = 17,
    TSQ_EVENT_BACK = 19, // The system's back gesture; not produced on Windows.
    TSQ_EVENT_SIZE = 20,
    TSQ_EVENT_MOVE = 21,
    TSQ_EVENT_WEBVIEW_READY = 22, // Once for every document that the web view loads.
    TSQ_EVENT_WEBVIEW_TEXT = 23,
    TSQ_EVENT_WEBVIEW_KEY = 24,    // As TSQ_EVENT_KEY; not produced on Windows.
    TSQ_EVENT_WEBVIEW_HOTKEY = 25, // As TSQ_EVENT_HOTKEY; not produced on Windows.
    TSQ_EVENT_HID_REPORT = 26,     // Needs TSQ_APP_FLAG_HID_REPORTS.
};

enum TSQ_Button : uint32_t {
    TSQ_BUTTON_NONE = 0,
    TSQ_BUTTON_LEFT = 1,
    TSQ_BUTTON_RIGHT = 2,
    TSQ_BUTTON_MIDDLE = 3,
    TSQ_BUTTON_X1 = 4,
    TSQ_BUTTON_X2 = 5,
};

// A set of TSQ_PEN_FLAG_ bits.
using TSQ_PenFlag = uint32_t;

constexpr TSQ_PenFlag TSQ_PEN_FLAG_OUT_OF_RANGE = 0x1;
constexpr TSQ_PenFlag TSQ_PEN_FLAG_TOUCHING = 0x2;
constexpr TSQ_PenFlag TSQ_PEN_FLAG_INVERTED = 0x4;
constexpr TSQ_PenFlag TSQ_PEN_FLAG_ERASER = 0x8;

struct TSQ_KeyEvent {
    TSQ_Key key;
    TSQ_Mod mods;
    uint32_t vk; // The system's virtual-key code; 0 for a key taken by the keyboard grab.
    bool pressed;
};

// 120 for each notch of a wheel.
struct TSQ_ScrollEvent {
    int32_t x;
    int32_t y;
};

struct TSQ_ButtonEvent {
    TSQ_Button button;
    int32_t x;
    int32_t y;
    bool pressed;
};

struct TSQ_MotionEvent {
    int32_t x;
    int32_t y;
    bool relative;    // x and y are deltas.
    bool synthesized; // The deltas were computed from a device that reports positions.
};

struct TSQ_PenEvent {
    TSQ_PenFlag flags;
    uint16_t x;
    uint16_t y;
    uint16_t pressure; // 0..1024
    uint16_t rotation; // Degrees, 0..359
    int8_t tilt_x;     // Degrees, -90..90
    int8_t tilt_y;
};

struct TSQ_DropEvent {
    const char *name;
    const void *buffer; // The whole file.
    uint64_t size;
};

struct TSQ_WebViewTextEvent {
    const char *text;
    const char *source; // The address of the document that sent it, which need not be the one navigated to.
};

struct TSQ_HidReportEvent {
    const void *report;
    uint64_t size;
    TSQ_Controller type;
    uint32_t id;
    uint16_t vendor_id;
    uint16_t product_id;
};

// Positions are pixels of the window's client area. What a payload points to lives only as long as the call that
// delivers it.
struct TSQ_Event {
    TSQ_EventType type;
    TSQ_Window window; // 0 for an event that belongs to no window.
    union {
        TSQ_ControllerEvent controller; // The largest comes first, so that `TSQ_Event{}` clears them all.
        bool focus;
        TSQ_KeyEvent key;
        uint32_t hotkey;
        char text[8];
        TSQ_ScrollEvent scroll;
        TSQ_ButtonEvent button;
        TSQ_MotionEvent motion;
        TSQ_PenEvent pen;
        TSQ_DropEvent drop;
        uint32_t tray_id;
        TSQ_WebViewTextEvent webview;
        TSQ_HidReportEvent hid;
    };
};

static_assert(sizeof(TSQ_Event) == 216);
