// Reads the clipboard from a thread that has no window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Grows with every change of the content.
uint32_t clipboard_sequence();

bool clipboard_has_text();

// As much of the text as guests are sent, cut between characters. Nothing while another program has the clipboard open.
std::optional<std::string> clipboard_read_text();
