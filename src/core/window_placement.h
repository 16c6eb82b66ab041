// Where each client window was last, kept in window.json. Any thread may load or save.
#pragma once

#include "tesqua/window.h"

#include <cstdint>

// All zero for a window that was never saved.
TSQ_Frame config_window_load(const char *folder, uint32_t window);

bool config_window_save(const char *folder, uint32_t window, const TSQ_Frame &frame);
