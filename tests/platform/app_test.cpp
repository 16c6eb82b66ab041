// What an X server cannot make a window see: raw records, pens, drops, the tray, and monitors of other scales.

#include "hook.h"
#include "platform/window/monitor.h"
#include "recording_app.h"
#include "tesqua/file.h"
#include "tesqua/image.h"
#include "tesqua/memory.h"

#include <shellapi.h>
#include <shlobj.h>

#include <numeric>

namespace {

class App : public RecordingApp {
protected:
    std::string line_for(const TSQ_Event &event) override
    {
        const TSQ_PenEvent &pen = event.pen;
        switch (event.type) {
        case TSQ_EVENT_KEY:
            return format_text("key %X %d", event.key.key, event.key.pressed);
        case TSQ_EVENT_TEXT:
            return event.text;
        case TSQ_EVENT_BUTTON:
            return format_text("button %u %d", event.button.button, event.button.pressed);
        case TSQ_EVENT_SCROLL:
            return format_text("scroll %d", event.scroll.y);
        case TSQ_EVENT_MOTION:
            return event.motion.relative
                       ? format_text("delta %d %d %d", event.motion.x, event.motion.y, event.motion.synthesized)
                       : "";
        case TSQ_EVENT_PEN:
            return format_text("pen %X %d %d %d %d", pen.flags, pen.x, pen.y, pen.pressure, pen.tilt_x);
        case TSQ_EVENT_DROP:
            return format_text("%s: %.*s", event.drop.name, static_cast<int>(event.drop.size),
                               static_cast<const char *>(event.drop.buffer));
        case TSQ_EVENT_TRAY:
            return format_text("tray %u", event.tray_id);
        case TSQ_EVENT_CLOSE:
            return "close";
        case TSQ_EVENT_QUIT:
            return "quit";
        default:
            return "";
        }
    }
};

TEST_F(App, WindowIdsAreLimitedAndReused)
{
    const TSQ_Frame hidden{TSQ_FRAME_HIDDEN, 320, 200, "no such screen", 100, 100};
    EXPECT_EQ(TSQ_WindowCreate(app, "", &hidden, 3), 3);
    for (const TSQ_Window id : {1, 2, 4, 5, 6, 7, -1})
        EXPECT_EQ(TSQ_WindowCreate(app, "", &hidden, 3), id);

    EXPECT_FALSE(TSQ_WindowIsVisible(app, 3));
    const TSQ_Frame frame = TSQ_WindowGetFrame(app, 3);
    EXPECT_EQ(format_text("%u %u %u %d %d", frame.state, frame.width, frame.height, frame.x, frame.y),
              "0 320 200 100 100");

    TSQ_WindowDestroy(app, 3);
    for (const TSQ_Window id : {3, 8, -1}) {
        TSQ_WindowSetFullscreen(app, id, true);
        EXPECT_EQ(TSQ_WindowGetSize(app, id).width, 0u);
        EXPECT_EQ(TSQ_WindowGetScale(app, id), 1.0f);
    }
    EXPECT_EQ(TSQ_WindowCreate(app, "", &hidden, -1), 3);
}

TEST_F(App, OddKeys)
{
    EXPECT_EQ(send(WM_KEYUP, VK_SNAPSHOT, 0xC1370001), (Lines{"key 137 1", "key 137 0"}));
    EXPECT_EQ(send(WM_CHAR, 0x20AC), Lines{"€"});
    EXPECT_EQ(send(WM_CHAR, 0xD83C), Lines{});
    EXPECT_EQ(send(WM_SYSKEYDOWN, VK_F4, 0x203E0001), Lines{"key 3E 1"});
    EXPECT_EQ(turn(), Lines{}) << "Alt+F4 does not close";
}

// Another program may still object after this one has said yes, and the session then goes on.
TEST_F(App, TheSessionMayEndAndTheAppQuitsOnlyWhenItDoes)
{
    EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE) << "no objection to the log-off";
    EXPECT_EQ(std::exchange(events, {}), Lines{}) << "the log-off may yet be cancelled";
    EXPECT_EQ(send(WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF), Lines{}) << "it was";
    EXPECT_EQ(send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF), Lines{"quit"});
}

// Every record goes on to DefWindowProc, which the system needs for its cleanup.
TEST_F(App, RawMouseRecords)
{
    static int handed_on;
    static decltype(&DefWindowProcW) handed;
    handed = hook_export(
        L"user32.dll", "DefWindowProcW", +[](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
            handed_on += message == WM_INPUT;
            return message == WM_INPUT ? 0 : handed(window, message, wparam, lparam);
        });
    hook_export(
        L"user32.dll", "GetRawInputData", +[](const RAWMOUSE *mouse, UINT, RAWINPUT *out) {
            *out = {{.dwType = RIM_TYPEMOUSE, .hDevice = out}, {*mouse}};
            return UINT{sizeof *out};
        });
    const auto raw = [this](USHORT flags, USHORT buttons, LONG x, LONG y) {
        RAWMOUSE mouse{.usFlags = flags, .lLastX = x, .lLastY = y};
        mouse.usButtonFlags = buttons;
        mouse.usButtonData = static_cast<USHORT>(-120);
        return send(WM_INPUT, 0, reinterpret_cast<LPARAM>(&mouse));
    };

    EXPECT_EQ(raw(0, RI_MOUSE_WHEEL | RI_MOUSE_BUTTON_5_DOWN, 3, -4),
              (Lines{"button 5 1", "scroll -120", "delta 3 -4 0"}));
    EXPECT_EQ(turn(), Lines{"button 5 0"}) << "the button is not really held";
    EXPECT_EQ(raw(MOUSE_MOVE_ABSOLUTE, 0, 32768, 65535), Lines{});
    EXPECT_EQ(raw(MOUSE_MOVE_ABSOLUTE, 0, 65535, 32768), Lines{"delta 640 -360 1"});

    hook_export(L"user32.dll", "GetAsyncKeyState", +[](int key) -> SHORT { return key == VK_RBUTTON ? INT16_MIN : 0; });
    SwapMouseButton(TRUE);
    EXPECT_EQ(raw(0, RI_MOUSE_RIGHT_BUTTON_DOWN, 0, 0), Lines{"button 1 1"});
    EXPECT_EQ(turn(), Lines{}) << "a swapped button can be held";
    EXPECT_EQ(raw(0, RI_MOUSE_RIGHT_BUTTON_UP, 0, 0), Lines{"button 1 0"});
    SwapMouseButton(FALSE);
    EXPECT_EQ(handed_on, 5);
}

TEST_F(App, APenInRangeReplacesTheLeftButton)
{
    static POINTER_PEN_INFO pen{.penFlags = PEN_FLAG_ERASER, .pressure = 512, .tiltX = -30};
    pen.pointerInfo.pointerFlags = POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT;
    pen.pointerInfo.ptPixelLocation = {-5, 20};
    ClientToScreen(hwnd, &pen.pointerInfo.ptPixelLocation);

    static FARPROC (*look_up)(HMODULE, const char *);
    hook_export(
        L"user32.dll", "GetPointerType", +[](UINT32, POINTER_INPUT_TYPE *type) { return *type = PT_PEN, TRUE; });
    look_up = hook_export(
        L"kernel32.dll", "GetProcAddress", +[](HMODULE module, const char *name) {
            void *pen_info = reinterpret_cast<void *>(+[](UINT32, POINTER_PEN_INFO *out) { return *out = pen, TRUE; });
            const bool wanted = !IS_INTRESOURCE(name) && std::string_view{name} == "GetPointerPenInfo";
            return wanted ? reinterpret_cast<FARPROC>(pen_info) : look_up(module, name);
        });

    send(WM_POINTERENTER);
    EXPECT_EQ(send(WM_POINTERUPDATE), Lines{});
    TSQ_AppSetPenEnabled(app, true);
    EXPECT_EQ(send(WM_POINTERUPDATE), Lines{"pen A 0 20 512 -30"});
    EXPECT_EQ(send(WM_LBUTTONUP), Lines{});
    send(WM_POINTERLEAVE);
    EXPECT_EQ(send(WM_LBUTTONUP), Lines{"button 1 0"});
}

TEST_F(App, TheFirstDroppedFileIsDelivered)
{
    struct Drop {
        DROPFILES header{sizeof header, {}, FALSE, TRUE};
        wchar_t names[16] = L"one\0two\0";
    };
    TSQ_WriteFile("one", "first", 5);
    TSQ_WriteFile("two", "second", 6);
    const Drop *drop = new (GlobalAlloc(GMEM_FIXED, sizeof(Drop))) Drop;
    EXPECT_EQ(send(WM_DROPFILES, reinterpret_cast<WPARAM>(drop)), Lines{"one: first"});
}

TEST_F(App, TheTrayIconInsistsAndItsMenuAnswers)
{
    static int adds;
    hook_export(
        L"shell32.dll", "Shell_NotifyIconW", +[](DWORD action) -> BOOL { return action != NIM_ADD || ++adds > 1; });
    hook_export(L"shell32.dll", "Shell_NotifyIconGetRect", +[](void *, RECT *area) { return *area = {}, S_OK; });
    hook_export(
        L"user32.dll", "TrackPopupMenu", +[](HMENU menu) {
            EXPECT_TRUE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_CHECKED);
            EXPECT_TRUE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR);
            EXPECT_FALSE(GetMenuState(menu, 2, MF_BYPOSITION) & MF_CHECKED);
            return GetMenuItemID(menu, 2);
        });

    const TSQ_MenuItem items[] = {{[](void *) { return true; }, "Checked", 7}, {nullptr, "", 0}, {nullptr, "Quit", 9}};
    TSQ_AppSetTray(app, "tip", items, std::size(items));
    EXPECT_TRUE(run_until([] { return adds == 2; }));
    send(RegisterWindowMessageW(L"TaskbarCreated"));
    EXPECT_EQ(adds, 3);

    constexpr UINT ICON_MESSAGE = 0x5FE;
    EXPECT_EQ(send(ICON_MESSAGE, 0, WM_RBUTTONUP), Lines{"tray 9"});
    TSQ_AppActivate(app, false);
    send(ICON_MESSAGE, 0, WM_LBUTTONUP);
    EXPECT_TRUE(TSQ_WindowIsVisible(app, 0));
}

TEST_F(App, TheCursorTakesAnImageAndHides)
{
    const std::vector<uint32_t> pixels(48 * 48, 0x80FF0000);
    size_t size = 0;
    const Heap<void> png{TSQ_CompressImage(TSQ_ImageCompression::Png, pixels.data(), 48, 48, &size)};
    TSQ_AppSetCursorImage(app, png, size, 5, 6);
    turn();

    ICONINFO cursor{};
    uint32_t pixel = 0;
    ASSERT_TRUE(GetIconInfo(GetCursor(), &cursor));
    GetBitmapBits(cursor.hbmColor, sizeof pixel, &pixel);
    EXPECT_EQ(std::tuple(cursor.xHotspot, cursor.yHotspot, pixel), std::tuple(5ul, 6ul, pixels[0]));

    TSQ_AppShowCursor(app, false);
    turn();
    EXPECT_EQ(GetCursor(), nullptr);
}

TEST_F(App, AChangeMadeWhileTheStateIsAppliedIsNotLost)
{
    static TSQ_App *interrupted;
    static BOOL (*register_devices)(void *, UINT, UINT);
    interrupted = app;
    register_devices = hook_export(
        L"user32.dll", "RegisterRawInputDevices", +[](void *devices, UINT count, UINT size) {
            if (interrupted)
                TSQ_AppGrabMouse(std::exchange(interrupted, nullptr), true);
            return register_devices(devices, count, size);
        });

    TSQ_AppSetCursor(app, TSQ_CURSOR_HAND);
    turn();
    turn();
    RECT confined{};
    GetClipCursor(&confined);
    EXPECT_EQ(size_of(confined).width, TSQ_WindowGetSize(app, 0).width);
}

TEST(Frames, AreCentredAndLimited)
{
    const auto centred = [](TSQ_Size monitor, float scale, float max_height, TSQ_Size size) {
        const TSQ_Frame frame = frame_centered(monitor, scale, max_height, 0, 0, size);
        return format_text("%ux%u at %d %d", frame.width, frame.height, frame.x, frame.y);
    };
    EXPECT_EQ(centred({1920, 1080}, 1, 1, {800, 600}), "800x600 at 560 240");
    EXPECT_EQ(centred({1280, 720}, 2, 1, {800, 600}), "480x360 at 400 180");
    EXPECT_EQ(centred({1920, 1080}, 1, 0.85f, {3000, 1000}), "1920x918 at 0 81");
}

TEST(Frames, SurviveTheTripThroughAWindowAtAnyScale)
{
    for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
        const Monitor monitor{{-3840, 0, 0, 2160}, {-3840, 40, 0, 2160}, scale};
        const RECT frame{900, 700, 1700, 1300};
        const RECT window = window_rect_from_frame(monitor, frame);
        const RECT back = frame_rect_from_window(monitor, window);
        EXPECT_GT(size_of(window).width, 800 * scale);
        EXPECT_LT(window.right, 0);
        EXPECT_TRUE(EqualRect(&back, &frame)) << scale;

        EXPECT_EQ(window_rect_from_frame(monitor, {0, 0, 800, 600}).top, 40);
        EXPECT_EQ(window_size_from_frame(monitor, {800, 600}).height, size_of(window).height);
    }
}

TEST(HotkeyText, LeavesOutWhatDoesNotFit)
{
    char text[32];
    TSQ_HotkeyToString(TSQ_MOD_RSHIFT | TSQ_MOD_LCTRL | TSQ_MOD_RWIN, TSQ_KEY_F1, text, sizeof text);
    EXPECT_STREQ(text, "Win+Ctrl+Shift+F1");
    TSQ_HotkeyToString(TSQ_MOD_RSHIFT | TSQ_MOD_LCTRL, TSQ_KEY_F1, text, 8);
    EXPECT_STREQ(text, "Ctrl+F1");
}

TEST(Crop, CutsTheMiddleOut)
{
    struct Case {
        TSQ_Size image, target, result;
    };
    for (const auto &[image, target, result] :
         {Case{{300, 100}, {200, 200}, {100, 100}}, Case{{100, 50}, {200, 200}, {50, 50}},
          Case{{301, 303}, {100, 50}, {100, 50}}, Case{{4, 4}, {1, 500}, {1, 4}}, Case{{64, 48}, {64, 48}, {64, 48}}}) {
        std::vector<uint32_t> pixels(image.width * image.height);
        std::iota(pixels.begin(), pixels.end(), 0);
        TSQ_Size size = image;
        const Heap<uint32_t> cropped{static_cast<uint32_t *>(
            TSQ_CropImage(pixels.data(), target.width, target.height, &size.width, &size.height))};
        ASSERT_EQ(std::pair(size.width, size.height), std::pair(result.width, result.height));
        ASSERT_EQ(cropped == nullptr, size.width == image.width);

        const uint32_t corner = (image.height - size.height) / 2 * image.width + (image.width - size.width) / 2;
        for (uint32_t i = 0; cropped && i < size.width * size.height; i++)
            ASSERT_EQ(cropped.get()[i], corner + i / size.width * image.width + i % size.width);
    }
}

} // namespace
