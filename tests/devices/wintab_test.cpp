#include "client/wintab.h"

#include "tesqua/app.h"
#include "tesqua/win32.h"
#include "tests/rig/standins/wintab/tablet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

class WintabTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t program[MAX_PATH];
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        const auto build = std::filesystem::path{program}.parent_path().parent_path().parent_path();
        library.reset(LoadLibraryW((build / "standins" / "wintab32.dll").c_str()));
        RigWintab *(*get_tablet)() = nullptr;
        ASSERT_TRUE(resolve(library, "RigTablet", get_tablet));
        tablet = get_tablet();
        *tablet = {};

        const TSQ_Frame frame = TSQ_MakeDefaultFrame(0, 0, 400, 300, 1);
        window = TSQ_WindowGetNative(app, TSQ_WindowCreate(app, "Pen", &frame, 0));
        TSQ_AppSetPenEnabled(app, true);
    }

    WintabResult send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0)
    {
        return wintab_packet(context, app, message, wparam, lparam);
    }

    std::optional<TSQ_Event> move(POINT at, LONG z, DWORD buttons = 0, UINT status = 0)
    {
        ClientToScreen(window, &at);
        tablet->pen = {.pkStatus = status, .pkButtons = buttons, .pkX = at.x, .pkY = at.y, .pkZ = z};
        tablet->pen.pkNormalPressure = 1024;
        tablet->pen.pkOrientation = {900, 450, 30};
        return send(WT_PACKET, RigWintab::PEN).pen;
    }

    uint32_t flags(DWORD buttons, UINT status = 0) { return move({1, 1}, 5, buttons, status).value().pen.flags; }

    UniqueModule library;
    RigWintab *tablet = nullptr;
    Unique<TSQ_App *, TSQ_AppDestroy> app{
        TSQ_AppCreate(0, [](void *) { return false; }, [](const TSQ_Event *, void *) {}, nullptr)};
    HWND window = nullptr;
    Wintab context;
};

TEST_F(WintabTest, PacketsBecomePenEvents)
{
    context = wintab_load(window, false);
    const TSQ_PenEvent pen = move({30, 40}, 0, 1).value().pen;
    EXPECT_EQ((std::array<int, 6>{pen.x, pen.y, pen.pressure, pen.rotation, pen.tilt_x, pen.tilt_y}),
              (std::array{30, 40, 512, 30, 63, 0}));
    EXPECT_FALSE(move({-5, 40}, 5));
    EXPECT_FALSE(move({30, 40}, 0));
    EXPECT_FALSE(move({30, 40}, tablet->z_max));

    EXPECT_EQ(flags(2), PEN_STATE_TOUCHING | PEN_STATE_BARREL_1);
    EXPECT_EQ(flags(4), PEN_STATE_TOUCHING | PEN_STATE_DOUBLE_CLICK);
    EXPECT_EQ(flags(4), PEN_STATE_TOUCHING);
    EXPECT_EQ(flags(0, TPS_INVERT), PEN_STATE_INVERTED);
    EXPECT_EQ(flags(1, TPS_INVERT), PEN_STATE_TOUCHING | PEN_STATE_INVERTED | PEN_STATE_ERASER);

    wintab_set_overrides(*context, true);
    EXPECT_TRUE(tablet->overridden.all());
    EXPECT_EQ(flags(5), PEN_STATE_TOUCHING | PEN_STATE_TIP | PEN_STATE_BARREL_2 | PEN_STATE_DOUBLE_CLICK);

    tablet->pressure_max = 0;
    send(WT_INFOCHANGE);
    EXPECT_TRUE(tablet->overridden.all());
    EXPECT_EQ(move({1, 1}, 5).value().pen.pressure, 0);

    context.reset();
    EXPECT_FALSE(tablet->window);
}

TEST_F(WintabTest, TheMouseIsSwallowedUntilThePenLeaves)
{
    context = wintab_load(window, false);
    EXPECT_FALSE(send(WM_MOUSEMOVE).consumed);
    move({7, 7}, 5);
    EXPECT_TRUE(send(WM_LBUTTONDOWN).consumed);
    EXPECT_EQ(send(WT_PROXIMITY).pen.value().pen.flags, PEN_STATE_OUT_OF_RANGE);
    EXPECT_FALSE(send(WM_MOUSEMOVE).consumed);

    move({7, 7}, 5);
    TSQ_AppSetPenEnabled(app, false);
    EXPECT_EQ(send(WM_MOUSEMOVE).pen.value().pen.flags, PEN_STATE_OUT_OF_RANGE);
    EXPECT_FALSE(send(WM_MOUSEMOVE).pen);
}

// The system's own raw input, of this thread's mouse and keyboard, each handed to the context while it is current.
std::map<DWORD, bool> swallowed_raw_input(Wintab &context, TSQ_App *app)
{
    const HWND sink = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const RAWINPUTDEVICE devices[] = {{0x01, 0x02, RIDEV_INPUTSINK, sink}, {0x01, 0x06, RIDEV_INPUTSINK, sink}};
    EXPECT_TRUE(RegisterRawInputDevices(devices, std::size(devices), sizeof *devices));
    INPUT inputs[] = {{.type = INPUT_MOUSE, .mi = {.dx = 1, .dwFlags = MOUSEEVENTF_MOVE}},
                      {.type = INPUT_KEYBOARD, .ki = {.wVk = VK_F13}},
                      {.type = INPUT_KEYBOARD, .ki = {.wVk = VK_F13, .dwFlags = KEYEVENTF_KEYUP}}};
    SendInput(std::size(inputs), inputs, sizeof *inputs);

    std::map<DWORD, bool> swallowed;
    for (int wait = 0; swallowed.size() < 2 && wait < 100; wait++) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) {
            RAWINPUTHEADER header;
            UINT size = sizeof header;
            if (message.message == WM_INPUT &&
                GetRawInputData(reinterpret_cast<HRAWINPUT>(message.lParam), RID_HEADER, &header, &size, size) > 0)
                swallowed[header.dwType] =
                    wintab_packet(context, app, WM_INPUT, message.wParam, message.lParam).consumed;
            DispatchMessageW(&message);
        }
    }

    RAWINPUTDEVICE removed[] = {{0x01, 0x02, RIDEV_REMOVE}, {0x01, 0x06, RIDEV_REMOVE}};
    RegisterRawInputDevices(removed, std::size(removed), sizeof *removed);
    DestroyWindow(sink);
    return swallowed;
}

TEST_F(WintabTest, OnlyTheMouseOfRawInputIsSwallowedWhileThePenHovers)
{
    context = wintab_load(window, false);
    EXPECT_EQ(swallowed_raw_input(context, app),
              (std::map<DWORD, bool>{{RIM_TYPEMOUSE, false}, {RIM_TYPEKEYBOARD, false}}));
    move({7, 7}, 5);
    EXPECT_EQ(swallowed_raw_input(context, app),
              (std::map<DWORD, bool>{{RIM_TYPEMOUSE, true}, {RIM_TYPEKEYBOARD, false}}));
}

TEST_F(WintabTest, TheControlThatChangedIsReported)
{
    context = wintab_load(window, true);
    auto next = [&] {
        const TabletControlInput input = send(WT_PACKETEXT, RigWintab::CONTROLS).control.value();
        return std::array<int, 4>{static_cast<int>(input.control), input.index, input.state, input.position};
    };

    tablet->controls.pkTouchRing = {.nMode = 2, .nPosition = 100};
    EXPECT_EQ(next(), (std::array{2, 0, 2, 65454}));
    tablet->controls.pkExpKeys = {.nControl = 3, .nState = 1};
    EXPECT_EQ(next(), (std::array{0, 3, 1, 0}));
    tablet->controls.pkTouchRing.nPosition = 5;
    tablet->controls.pkTouchStrip = {.nControl = 1, .nPosition = 300};
    EXPECT_EQ(next(), (std::array{1, 1, 0, 0}));
}

// Last, because it lasts.
TEST_F(WintabTest, AFailureIsNotTriedAgain)
{
    tablet->working = false;
    EXPECT_FALSE(wintab_load(window, false));
    tablet->working = true;
    EXPECT_FALSE(wintab_load(window, false));
}

} // namespace
