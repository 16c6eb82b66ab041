#include "app/component/overlay/chat.h"

#include "app/component/kit/widgets.h"
#include "app/component/overlay/menu.h"
#include "app/component/state.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr size_t MAX_LINES = 32;
constexpr size_t MAX_LINE_BYTES = 1023;
constexpr double VISIBLE_MS = 15'000;

constexpr float BOX_WIDTH = 420;
constexpr float LINES_HEIGHT = 195;
constexpr float FIELD_HEIGHT = 36; // With one line.
constexpr ptrdiff_t MAX_FIELD_LINES = 4;

ImU32 line_color(ChatKind kind)
{
    return kind == ChatKind::Alert ? COLOR_RED : kind == ChatKind::Announcement ? COLOR_YELLOW : COLOR_TEXT;
}

// A line reads "name: message".
std::string message_of(const std::string &line)
{
    const size_t colon = line.find(':');
    return colon == line.npos ? line : line.substr(std::min(colon + 2, line.size()));
}

// In the top right corner, clear of the statistics bar, unless the overlay's button is there.
ImVec2 box_position(const OverlayState &overlay)
{
    const float display_width = ImGui::GetIO().DisplaySize.x;
    const float margin = std::round(display_width * 0.025f);
    const float right_place = display_width - px(BOX_WIDTH) - margin;
    const bool button_there = display_width * overlay.button.x > right_place - px(OVERLAY_BUTTON_SIZE);
    return {button_there ? margin : right_place, std::max(margin, overlay_stats_height())};
}

// True under the pointer. The shadow keeps the text readable over any picture.
bool draw_line(const ChatLine &line)
{
    const float width = ImGui::GetContentRegionAvail().x - px(1);
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::SetCursorPos({start.x + px(1), start.y + px(1)});
    ui_text_wrapped(line.text, Font::Regular20, COLOR_SHADE, width);
    ImGui::SetCursorPos(start);
    ui_text_wrapped(line.text, Font::Regular20, line_color(line.kind), width);
    return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

// The line under the pointer, if any.
const ChatLine *draw_lines(OverlayChat &chat)
{
    const ChildFrame frame = ui_child_frame(
        "lines",
        {.size = px(BOX_WIDTH, LINES_HEIGHT), .padding = px(10, 10), .rounding = px(2), .scrollable = chat.input_open});

    const ChatLine *pointed = nullptr;
    for (const ChatLine &line : chat.lines)
        if (!line.text.empty() && draw_line(line))
            pointed = &line;
    if (std::exchange(chat.scroll_requested, false))
        ImGui::SetScrollHereY(1);
    return pointed;
}

float field_height(const OverlayChat &chat)
{
    const ptrdiff_t further_lines =
        std::min(std::ranges::count(std::string_view{chat.input}, '\n'), MAX_FIELD_LINES - 1);
    return px(FIELD_HEIGHT) + further_lines * ui_font(Font::Regular20)->FontSize;
}

void draw_field(OverlayChat &chat, const UiContext &context)
{
    const bool focus = std::exchange(chat.focus_requested, false);
    const bool entered = ui_input_text("chat", chat.input,
                                       {
                                           .placeholder = "Press ESC to leave chat",
                                           .width = px(BOX_WIDTH),
                                           .multiline_height = field_height(chat),
                                           .focus = focus,
                                           .translucent = true,
                                       });
    chat.input_open = focus || ImGui::IsItemActive();
    if (!entered)
        return;

    chat.open();
    if (chat.input[0])
        context.request(UI_CB_CHAT_SEND, std::string_view{chat.input});
    chat.input[0] = '\0';
}

} // namespace

void overlay_chat_push(UiState &state, ChatKind kind, std::string_view text, bool from_user)
{
    OverlayChat &chat = state.overlay.chat;
    if (chat.lines.size() == MAX_LINES)
        chat.lines.pop_front();
    chat.lines.push_back({std::string{text.substr(0, MAX_LINE_BYTES)}, kind, from_user});
    chat.last_line = TSQ_GetTime();
    chat.scroll_requested = true;
}

bool overlay_chat_box(UiState &state, const UiContext &context)
{
    OverlayChat &chat = state.overlay.chat;
    const bool wants_input = chat.input_open || chat.focus_requested;
    if (!chat.input_open && !(chat.last_line && ms_since(chat.last_line) < VISIBLE_MS))
        return wants_input;

    ImGui::SetCursorScreenPos(box_position(state.overlay));
    const ChildFrame box = ui_child_frame("chat", {.color = chat.input_open ? with_alpha(COLOR_BLACK, 77) : COLOR_NONE,
                                                   .size = {px(BOX_WIDTH), px(LINES_HEIGHT) + field_height(chat)}});
    const ChatLine *pointed = draw_lines(chat);
    if (!chat.input_open)
        return wants_input;

    // The press takes the focus away at the end of its frame, so the request is repeated until the release.
    if (pointed && (ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Left)))
        chat.open();
    if (pointed && pointed->copyable && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        context.request(UI_CB_CLIPBOARD_COPY, std::string_view{message_of(pointed->text)});
        overlay_chat_push(state, ChatKind::Announcement, "Line copied to clipboard.", false);
    }
    draw_field(chat, context);
    return wants_input;
}
