// Following the user from one Windows desktop to another.
//
// A thread that has followed holds a handle to the desktop it is on, which cannot be closed while it is there. So each
// thread that follows keeps a `FollowedDesktop` for as long as it may need the input desktop.
#pragma once

// Moves the calling thread to the desktop that receives the user's input, such as the sign-in screen or an elevation
// prompt. Capture, display changes and injected input all fail from any other. The desktop it was moved to before is
// closed.
void switch_to_input_desktop();

// At the end of its scope, the thread goes back to the desktop it started on, and the one it followed to is closed.
struct FollowedDesktop {
    FollowedDesktop() = default;
    FollowedDesktop(const FollowedDesktop &) = delete;
    FollowedDesktop &operator=(const FollowedDesktop &) = delete;
    ~FollowedDesktop();
};
