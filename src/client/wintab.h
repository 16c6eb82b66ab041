// Pen input through Wintab, which knows more than the system's pointer messages: every barrel button, and the tablet's
// keys, strips and rings. Everything here belongs to the app's thread.
#pragma once

#include "tesqua/events.h"
#include "transport/device_record.h"

#include <cstdint>
#include <memory>
#include <optional>

struct WintabContext;

// Closes the context and unloads the library.
struct WintabDeleter {
    void operator()(WintabContext *context) const;
};

using Wintab = std::unique_ptr<WintabContext, WintabDeleter>;

// With `overrides`, the buttons and controls go to the host as they are, instead of doing here what the user has
// assigned to them. Null on failure, after which no further attempt is made.
Wintab wintab_load(HWND__ *window, bool overrides);
void wintab_set_overrides(WintabContext &context, bool overrides);

// Whether wintab_packet() has any use for the window message.
bool wintab_wants(uint32_t message);

struct WintabResult {
    bool consumed = false; // The platform is not to see the message.
    std::optional<TSQ_Event> pen;
    std::optional<TabletControlInput> control;
};

// When the tablets change, `context` is made anew.
WintabResult wintab_packet(Wintab &context, TSQ_App *app, uint32_t message, uintptr_t wparam, intptr_t lparam);
