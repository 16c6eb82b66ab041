// The user interface as a window's thread drives it. A window's UiGlue (its Dear ImGui context, input and pictures)
// and UiState (its screens) belong to that thread alone; other threads reach them through the window's event queue.
#pragma once

#include "app/component/context.h"
#include "client/gamepad_map.h"
#include "tesqua/events.h"
#include "tesqua/gfx.h"
#include "tesqua/own.h"

#include <span>
#include <string>
#include <string_view>

struct ApiUser;
struct UiGlue;
struct UiState;

struct UiClipboard {
    const char *(*get)(void *opaque); // Never null; valid until the next call.
    void (*set)(void *opaque, const char *text);
    void *opaque;
};

UiGlue *ui_glue_create(const UiClipboard &clipboard);
void ui_glue_destroy(UiGlue **glue);

// With `web_ui` the window draws only what the web page cannot.
UiState *ui_state_create(bool web_ui);
void ui_state_destroy(UiState **state);

using UniqueUiGlue = Unique<UiGlue *, ui_glue_destroy>;
using UniqueUiState = Unique<UiState *, ui_state_destroy>;

// Once, before the first frame: takes up a stored or given session, and connects when the settings name a peer.
void ui_startup_pickup(UiState &state, const UiContext &context);

// Frames.

struct UiRect {
    int32_t x, y, w, h;
};

// The parts of a window that the overlay covers.
struct UiRects {
    UiRect rects[16];
    uint32_t count;
};

// Edges count as inside.
bool ui_point_in_rects(int32_t x, int32_t y, const UiRects &rects);

// Gives the window's renderer the fonts at this scale and the pictures that it lacks, and takes away the pictures that
// are no longer drawn. True when anything was uploaded.
bool ui_textures_update(UiGlue &glue, TSQ_App *app, TSQ_Window window, float scale);

// `pad` is the mapped state of a controller event.
void imgui_feed_event(UiGlue &glue, const TSQ_Event &event, const StandardPad &pad);

struct UiFrame {
    TSQ_DrawData *draw_data; // The glue's, until its next frame.
    bool changed;            // From the frame before.
    bool active;             // The overlay takes the input.
    bool input_waiting;      // For further frames.
    UiRects overlay;
};

// At the scale of the last ui_textures_update.
UiFrame imgui_frame(UiGlue &glue, uint32_t width, uint32_t height, UiState &state, const UiContext &context);

// What the application tells the interface, between frames.

enum class NoticeKind : uint32_t {
    None,
    Success,
    Information,
    Warning,
    Error,
};

struct Notice {
    NoticeKind kind;
    double duration_ms;
    std::string_view title;
    std::string_view text;
    std::string_view button; // Closes the notice, after opening `link` and running `action` where there is one.
    std::string_view link;
    void (*action)(UiState &state);
};

void notice_show(UiState &state, const Notice &notice);
void notice_clear(UiState &state);
void notice_connection_failure(UiState &state, int32_t code);

// The backend's explanation of `code`, or else `text`.
void notice_error_code(UiState &state, int32_t code, std::string_view title, std::string_view text);

enum class ChatKind : uint32_t {
    Message = 0,
    Announcement = 1, // Sent with a leading "@".
    Alert = 2,        // Sent with a leading "!".
};

void overlay_chat_push(UiState &state, ChatKind kind, std::string_view text, bool from_user);
void overlay_set_paused(UiState &state, bool paused);

enum class OverlayWarning : uint32_t {
    PrivacyMode,
    SoftwareEncoding,
};

// An empty text takes the warning away.
void overlay_set_warning(UiState &state, OverlayWarning warning, std::string_view text, double duration_ms);

// Nothing in web-UI mode.
void ui_console_append(UiState &state, std::string_view line);

// Asks the backend about the account in the next frame without a connection.
void ui_refresh_account(UiState &state);

// The web UI could not be loaded, and is tried again at this time, in seconds since 1970.
void ui_set_page_retry(UiState &state, int64_t deadline);

const ApiUser &ui_user(const UiState &state);

// Empty while nobody is signed in.
const char *ui_session(const UiState &state);

// The web page has signed a user in or, with an empty id, out.
void ui_set_session(UiState &state, const char *session_id);

// Hands the API host and the session to hosting, and starts it unless it runs.
void ui_set_host_session(UiState &state, HostingContext *hosting);

// Asks a peer for a connection; without one, the peer that the settings name. Any text may be null. Shows its own
// failure notice, and returns the code.
int32_t ui_connect(UiState &state, const UiContext &context, const char *peer_id, const char *connection_name,
                   const char *host_secret);
