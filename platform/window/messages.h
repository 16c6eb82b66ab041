// The window procedure, which turns each message into at most one event. All of it runs on the app's thread.
#pragma once

#include "tesqua/events.h"
#include "window/record.h"

LRESULT CALLBACK app_class_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Whether the window is in the foreground and can be seen. Any thread.
bool app_is_foreground(HWND hwnd);

// Each fills `event` if the message is of its device and means something to the application.
void app_keyboard_message(app_window &window, UINT message, WPARAM wparam, LPARAM lparam, TSQ_Event &event);
void app_mouse_message(app_window &window, UINT message, WPARAM wparam, LPARAM lparam, TSQ_Event &event);
void app_pen_message(app_window &window, UINT message, WPARAM wparam, TSQ_Event &event);

// Delivers the record's buttons and wheels, and leaves its motion in `event`.
void app_mouse_ri_input(app_window &window, const RAWINPUT &record, TSQ_Event &event);
