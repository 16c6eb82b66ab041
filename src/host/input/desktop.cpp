#include "host/input/desktop.h"

#include "tesqua/own.h"

#include <windows.h>

#include <utility>

namespace {

using UniqueDesktop = Unique<HDESK, CloseDesktop>;

// The desktop that the thread started on, which is the process's, and the one it followed to, which is its own.
thread_local HDESK home;
thread_local HDESK followed;

} // namespace

void switch_to_input_desktop()
{
    UniqueDesktop desktop{OpenInputDesktop(DF_ALLOWOTHERACCOUNTHOOK, FALSE, GENERIC_ALL)};
    HDESK current = GetThreadDesktop(GetCurrentThreadId());
    if (!desktop || !SetThreadDesktop(desktop))
        return;

    if (followed)
        CloseDesktop(followed);
    else
        home = current;
    followed = desktop.release();
}

FollowedDesktop::~FollowedDesktop()
{
    if (followed && SetThreadDesktop(home))
        CloseDesktop(std::exchange(followed, nullptr));
}
