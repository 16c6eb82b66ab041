// The approved-application check, with windows of this program, which approves itself.

#include "host/app_filter.h"

#include "core/process.h"
#include "hook.h"
#include "tesqua/own.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <gtest/gtest.h>

namespace {

using Window = Unique<HWND, DestroyWindow>;

Window make_window()
{
    return Window{CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)};
}

void approve_this_program(AppFilter &filter)
{
    Json approved{TSQ_JSONObjectCreate()};
    json_set_object(approved, narrow(application_path(GetCurrentProcessId()).value()).c_str());
    app_filter_set(filter, json_text(approved).c_str());
}

TEST(AppFilter, AnswersForTheWindowThatHoldsTheHandleNow)
{
    AppFilter filter;
    Window window = make_window();
    ASSERT_TRUE(window);
    EXPECT_FALSE(host_fg_allowed(filter, nullptr));
    EXPECT_FALSE(host_fg_allowed(filter, window));

    approve_this_program(filter);
    EXPECT_TRUE(host_fg_allowed(filter, window));
    EXPECT_TRUE(host_fg_allowed(filter, window));

    // Whatever gets the handle next, this program's answer must not go with it.
    const HWND gone = window.get();
    window.reset();
    EXPECT_FALSE(host_fg_allowed(filter, gone));
}

// What the system says of a handle that another process's window has taken since it was last asked.
HWND taken_handle;
decltype(&GetWindowThreadProcessId) real_window_owner;

DWORD WINAPI window_owner(HWND window, DWORD *process_id)
{
    if (window != taken_handle)
        return real_window_owner(window, process_id);
    if (process_id)
        *process_id = GetCurrentProcessId() + 4;
    return GetCurrentThreadId() + 4;
}

TEST(AppFilter, AHandleThatAnotherProcessTookIsJudgedAfresh)
{
    AppFilter filter;
    approve_this_program(filter);
    Window window = make_window();
    ASSERT_TRUE(host_fg_allowed(filter, window));

    taken_handle = window.get();
    real_window_owner = hook_export(L"user32.dll", "GetWindowThreadProcessId", window_owner);
    EXPECT_FALSE(host_fg_allowed(filter, window));
    hook_export(L"user32.dll", "GetWindowThreadProcessId", real_window_owner);
    EXPECT_TRUE(host_fg_allowed(filter, window));
}

TEST(AppFilter, NoTextApprovesNothing)
{
    AppFilter filter;
    approve_this_program(filter);
    app_filter_set(filter, nullptr);
    Window window = make_window();
    EXPECT_FALSE(host_fg_allowed(filter, window));
}

TEST(AppFilter, KeepsAnswersForLiveWindowsWithinItsBound)
{
    AppFilter filter;
    approve_this_program(filter);
    Window kept = make_window();
    ASSERT_TRUE(host_fg_allowed(filter, kept));

    for (size_t i = 0; i < 2 * APP_FILTER_CACHE_MAX; ++i) {
        Window passing = make_window();
        ASSERT_TRUE(host_fg_allowed(filter, passing));
    }
    EXPECT_LE(filter.cache.size(), APP_FILTER_CACHE_MAX);
    EXPECT_TRUE(filter.cache.contains(kept));
}

} // namespace
