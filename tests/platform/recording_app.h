// An app with a window in the foreground that keeps a line of text for each event of the kinds a test cares about.
#pragma once

#include "tesqua/app.h"
#include "tesqua/text.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// The pressed buttons, their count, and the values.
inline std::string describe(const TSQ_ControllerEvent &state)
{
    std::string text;
    for (int i = 0; i < TSQ_CONTROLLER_BUTTON_MAX; i++)
        text += state.buttons[i] ? format_text("%d ", i) : "";
    text += format_text("of %d:", state.button_count);
    for (int i = 0; i < state.value_count; i++)
        text += format_text(" %d", state.values[i].data);
    return text;
}

class RecordingApp : public testing::Test {
protected:
    Lines events;
    Unique<TSQ_App *, TSQ_AppDestroy> app{
        TSQ_AppCreate(TSQ_APP_FLAG_HID_REPORTS, [](void *) { return false; }, record, this)};
    HWND hwnd = TSQ_WindowGetNative(app, TSQ_WindowCreate(app, nullptr, nullptr, 0));

    // Empty for an event to pass over.
    virtual std::string line_for(const TSQ_Event &) { return ""; }

    void SetUp() override
    {
        TSQ_AppSetTimeout(app, 1);
        ASSERT_TRUE(run_until([this] { return TSQ_AppIsActive(app); }));
    }

    bool run_until(auto condition)
    {
        const TSQ_Time start = TSQ_GetTime();
        do
            TSQ_AppRun(app);
        while (!condition() && ms_since(start) < 60'000);
        return condition();
    }

    Lines turn()
    {
        TSQ_AppRun(app);
        return std::exchange(events, {});
    }

    Lines send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0)
    {
        SendMessageW(hwnd, message, wparam, lparam);
        return std::exchange(events, {});
    }

private:
    static void record(const TSQ_Event *event, void *opaque)
    {
        auto *test = static_cast<RecordingApp *>(opaque);
        if (std::string line = test->line_for(*event); !line.empty())
            test->events.push_back(line);
    }
};
