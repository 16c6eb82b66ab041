#include "app/component/console.h"

#include "app/component/state.h"
#include "core/log.h"

namespace {

constexpr size_t MAX_LINES = 1024;
constexpr double COPIED_NOTICE_MS = 4'000;

void copy_console(UiState &state)
{
    std::string text;
    for (const std::string &line : state.console.lines)
        text.append(line).push_back('\n');
    ImGui::SetClipboardText(text.c_str());
    notice_raise(state, {NoticeKind::Success, COPIED_NOTICE_MS, "", "Console copied to clipboard.", "Dismiss"});
}

} // namespace

void ui_console_append(UiState &state, std::string_view line)
{
    if (state.web_ui || line.empty())
        return;
    ConsoleLog &log = state.console;
    if (log.lines.size() == MAX_LINES)
        log.lines.pop_front();
    log.lines.emplace_back(line.substr(0, LOG_LINE_SIZE - 1));
    log.new_line = true;
}

void ui_console_page(UiState &state, float width)
{
    constexpr const char *COPY = "Copy to Clipboard";
    float left = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(left + px(5));
    ui_toggle("Scroll to bottom on new line", state.console.follow);

    float copy_width = ui_text_size(COPY, Font::Bold20).x;
    if (ImGui::GetItemRectSize().x + px(20) + copy_width <= width)
        ImGui::SameLine(left + width - copy_width);
    else
        ui_space(px(10));
    Style bold{Font::Bold20};
    if (ui_text_button(COPY))
        copy_console(state);
}

void ui_console_lines(ConsoleLog &log, ImVec2 size)
{
    ChildFrame frame = ui_child_frame("CONSOLE", {.size = size, .padding = px(5, 0), .scrollable = true});
    for (const std::string &line : log.lines)
        ui_text_wrapped(line, Font::Mono16);
    if (std::exchange(log.new_line, false) && log.follow)
        ImGui::SetScrollHereY(1);
}
