#include "client/wintab.h"

#include "tesqua/app.h"
#include "tesqua/win32.h"
#include "tests/rig/standins/wintab/tablet.h"

#include <gtest/gtest.h>

#include <filesystem>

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
