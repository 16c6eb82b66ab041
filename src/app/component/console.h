// The console page, which shows the newest lines of the log.
#pragma once

#include <imgui.h>

#include <deque>
#include <string>

struct UiState;

struct ConsoleLog {
    std::deque<std::string> lines; // Oldest first.
    bool new_line = false;
    bool follow = false; // Scroll to the bottom on a new line.
};

// The controls below the page's header.
void ui_console_page(UiState &state, float width);

void ui_console_lines(ConsoleLog &log, ImVec2 size);
