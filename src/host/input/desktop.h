// Following the user from one Windows desktop to another.
#pragma once

// Moves the calling thread to the desktop that receives the user's input, such as the sign-in screen or an elevation
// prompt. Capture, display changes and injected input all fail from any other.
void switch_to_input_desktop();
