// Whole frames without a window or a server: input, routes, notices, the modal and the overlay's frame.
#include "app/component/friends/friends.h"
#include "app/component/glue/glue.h"
#include "app/component/kit/icons.h"
#include "app/component/state.h"
#include "core/config.h"
#include "drawn_text.h"
#include "session/sdk.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <ctime>

namespace {

// The program must not end while a request runs: its thread would be stopped inside the system's code, which may hold
// locks there or be halfway through a change of its state. So the pool outlives all that can start a request.
struct HttpPool {
    HttpPool() { TSQ_HttpAsyncCreate(64); }
    ~HttpPool() { TSQ_HttpAsyncDestroy(); }
    HttpPool(const HttpPool &) = delete;
    HttpPool &operator=(const HttpPool &) = delete;
};

class Frames : public testing::Test {
protected:
    void SetUp() override
    {
        config_create();
        MorvekInit(nullptr, client.put());
        context = {.client = client,
                   .callback =
                       [](void *self, UiCallbackCode code, const UiArgument &argument) {
                           static_cast<Frames *>(self)->requests[code].push_back(argument);
                       },
                   .callback_data = this,
                   .data_folder = ".",
                   .overlay_enabled = true,
                   .host_settings = &host_settings};
        ui_glue_build_fonts(*glue, 1);
        ui_startup_pickup(*state, context);
        settle();
    }

    UiFrame frame() { return imgui_frame(*glue, 1280, 720, *state, context); }

    void settle()
    {
        for (int quiet = 0; quiet < 5;)
            quiet = frame().input_waiting ? 0 : quiet + 1;
    }

    void go(ui_route page)
    {
        state->route.go(page);
        settle();
    }

    void feed(const TSQ_Event &event, const StandardPad &pad = {}) { imgui_feed_event(*glue, event, pad); }

    void press(TSQ_Key key, TSQ_Mod mods = 0)
    {
        for (bool pressed : {true, false})
            feed({.type = TSQ_EVENT_KEY, .key = {key, mods, 0, pressed}});
    }

    void type(std::string_view text)
    {
        for (char c : text)
            feed({.type = TSQ_EVENT_TEXT, .text = {c}});
    }

    void click(int32_t x, int32_t y, TSQ_Button button = TSQ_BUTTON_LEFT)
    {
        for (bool pressed : {true, false})
            feed({.type = TSQ_EVENT_BUTTON, .button = {button, x, y, pressed}});
    }

    // In the widget's text or its undo history.
    bool edit_holds(std::wstring_view text) const
    {
        const ImGuiInputTextState &edit = glue->imgui->InputTextState;
        const std::wstring_view history{reinterpret_cast<const wchar_t *>(&edit), sizeof edit / 2};
        const std::wstring_view shown{reinterpret_cast<const wchar_t *>(edit.TextW.Data),
                                      static_cast<size_t>(edit.TextW.Size)};
        return history.find(text) != history.npos || shown.find(text) != shown.npos;
    }

    bool edit_is_empty() const
    {
        const ImGuiInputTextState &edit = glue->imgui->InputTextState;
        return edit.TextW.Capacity + edit.TextA.Capacity + edit.InitialTextA.Capacity == 0;
    }

    // Clicks the last place where the text is shown.
    void click(std::string_view text, TSQ_Button button = TSQ_BUTTON_LEFT)
    {
        ImGui::SetCurrentContext(glue->imgui);
        std::optional<ImVec2> centre;
        for (const TextRun &run : TextReader{glue->fonts}.read(*ImGui::GetDrawData()))
            if (run.text == text)
                centre = {(run.start.x + run.end.x) / 2, (run.start.y + run.end.y) / 2};
        ASSERT_TRUE(centre) << text;
        click(static_cast<int32_t>(centre->x), static_cast<int32_t>(centre->y), button);
        settle();
    }

    float page_scroll() const
    {
        for (const ImGuiWindow *window : glue->imgui->Windows)
            if (std::string_view{window->Name}.find("/PAGE") != std::string_view::npos && window->ScrollMax.y > 0)
                return window->Scroll.y;
        return -1;
    }

    HttpPool http_pool;
    UniqueInstance client;
    MorvekHostConfig host_settings;
    std::map<UiCallbackCode, std::vector<UiArgument>> requests;
    UiContext context{};
    std::string clipboard;
    UniqueUiGlue glue{ui_glue_create({[](void *self) { return static_cast<Frames *>(self)->clipboard.c_str(); },
                                      [](void *, const char *) {}, this})};
    UniqueUiState state{ui_state_create(false)};
};

TEST_F(Frames, TypingKeepsItsOrderHoweverSlowTheFrames)
{
    type("gus@exampel");
    press(TSQ_KEY_BACKSPACE);
    press(TSQ_KEY_BACKSPACE);
    type("le .test");
    press(TSQ_KEY_LCTRL, TSQ_MOD_LCTRL);
    press(TSQ_KEY_TAB);
    type("wrong");
    press(TSQ_KEY_A, TSQ_MOD_LCTRL);
    type("a b c");
    press(TSQ_KEY_KP_ENTER);
    settle();

    EXPECT_STREQ(state->login.email, "gus@example.test");
    EXPECT_STREQ(state->login.password.text, "a b c");
    EXPECT_STREQ(state->notice.text, "Please supply a valid email address and password.");
}

TEST_F(Frames, WhatIsTypedAsTheLoginPageAppearsReachesItsFirstField)
{
    go(ROUTE_COMPUTERS);
    state->route.go(ROUTE_LOGIN_EMAIL);
    frame();
    type("gus@example.test");
    press(TSQ_KEY_TAB);
    type("correct horse");
    settle();

    EXPECT_STREQ(state->login.email, "gus@example.test");
    EXPECT_STREQ(state->login.password.text, "correct horse");
}

TEST_F(Frames, LeavingTheLoginAreaLeavesNoCopyOfThePassword)
{
    press(TSQ_KEY_TAB);
    type("hunter2hunter2");
    press(TSQ_KEY_A, TSQ_MOD_LCTRL);
    type("hunter2");
    settle();

    ASSERT_TRUE(edit_holds(L"hunter2")) << "in the undo history";

    go(ROUTE_COMPUTERS);
    EXPECT_FALSE(edit_holds(L"hunter2"));
    EXPECT_TRUE(edit_is_empty());
    EXPECT_EQ(std::ranges::count(state->login.password.text, '\0'), std::ssize(state->login.password.text));
}

TEST_F(Frames, SigningInWithACodeLeavesNoCopyOfIt)
{
    go(ROUTE_LOGIN_MFA);
    type("918273");
    settle();
    ASSERT_STREQ(state->login.mfa_code.text, "918273");
    ASSERT_TRUE(edit_holds(L"918273"));

    go(ROUTE_COMPUTERS);
    EXPECT_FALSE(edit_holds(L"918273"));
    EXPECT_TRUE(edit_is_empty());
    EXPECT_EQ(std::ranges::count(state->login.mfa_code.text, '\0'), std::ssize(state->login.mfa_code.text));
}

TEST_F(Frames, PasteTakesOnlyWhatTypingWould)
{
    const struct {
        ui_route page;
        const char *text;
        const char *taken;
        const char *(*field)(const UiState &);
    } cases[] = {
        {ROUTE_LOGIN_EMAIL, "gus @example.test\tx", "gus@example.testx",
         [](const UiState &ui) -> const char * { return ui.login.email; }},
        {ROUTE_LOGIN_MFA, "918 27x3", "918273",
         [](const UiState &ui) -> const char * { return ui.login.mfa_code.text; }},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        go(row.page);
        type(row.text);
        settle();
        const std::string typed = row.field(*state);
        EXPECT_EQ(typed, row.taken);
        press(TSQ_KEY_A, TSQ_MOD_LCTRL);
        type("1");
        settle();
        ASSERT_STREQ(row.field(*state), "1");

        clipboard = row.text + std::string{"\r\nthe next line"};
        click("1", TSQ_BUTTON_RIGHT);
        click("Paste");
        EXPECT_EQ(row.field(*state), typed);
    }
}

TEST_F(Frames, OnlyARealChangeCountsAsOne)
{
    go(ROUTE_CONSOLE);
    EXPECT_FALSE(frame().changed);
    ui_console_append(*state, "100%s ##done");
    EXPECT_TRUE(frame().changed);
    settle();
    EXPECT_FALSE(frame().changed);
}

TEST_F(Frames, AClickWithinOneFrameIsSeen)
{
    click(1220, 686);
    settle();
    EXPECT_EQ(requests[UI_CB_QUIT].size(), 1u);
}

TEST_F(Frames, TheWheelAndTheStickScrollByAFewLines)
{
    go(ROUTE_COMPUTERS);
    state->computers.entries.resize(100);
    feed({.type = TSQ_EVENT_MOTION, .motion = {640, 400}});
    settle();
    feed({.type = TSQ_EVENT_SCROLL, .scroll = {0, -120}});
    settle();
    EXPECT_EQ(page_scroll(), 100);

    TSQ_Event pad{.type = TSQ_EVENT_CONTROLLER};
    feed(pad, {.right_y = -8000});
    settle();
    EXPECT_EQ(page_scroll(), 100);
    feed(pad, {.right_y = -32767});
    frame();
    feed({.type = TSQ_EVENT_DISCONNECT});
    settle();
    EXPECT_EQ(page_scroll(), 150);
}

TEST_F(Frames, TheModalTakesTheBackRequestAndClosesOnce)
{
    static int closed;
    ui_modal_open(*state,
                  {{300, 200}, [](UiState &, const UiContext &) {}, [](UiState &, const UiContext &) { closed++; }});
    settle();
    EXPECT_EQ(closed, 0);

    for (size_t passed_on : {0, 1}) {
        feed({.type = TSQ_EVENT_BACK});
        settle();
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(requests[UI_CB_DISCONNECT].size(), passed_on);
    }
}

TEST_F(Frames, TheOverlayLastsForOneConnection)
{
    go(ROUTE_CONSOLE);
    overlay_set_paused(*state, true);
    context.connected = true;
    EXPECT_TRUE(frame().active) << "what the host said before the first frame";
    overlay_chat_push(*state, ChatKind::Message, "hello", true);
    settle();
    EXPECT_EQ(state->overlay.chat.lines.size(), 1u);

    context.connected = false;
    settle();
    EXPECT_TRUE(state->route.shows(ROUTE_CONSOLE));
    context.connected = true;
    EXPECT_FALSE(frame().active);
    EXPECT_TRUE(state->overlay.chat.lines.empty());
}

TEST_F(Frames, WarningsFollowTheStream)
{
    MorvekMetrics &metrics = context.client_status.self.video[0];
    const OverlayState &overlay = state->overlay;
    context.connected = true;
    metrics = {.congestion_events = 7, .queued_messages = 30};
    for (int i = 0; i < 59; i++)
        frame();
    EXPECT_FALSE(overlay.decoder_warning.start || overlay.network_warning.start);
    frame();
    EXPECT_TRUE(overlay.decoder_warning.start);

    metrics = {.congestion_events = 8, .queued_messages = 29};
    frame();
    EXPECT_FALSE(overlay.decoder_warning.start);
    EXPECT_TRUE(overlay.network_warning.start);
}

TEST_F(Frames, TheDisplayHotkeyCycles)
{
    const HostDisplay displays[] = {{.id = "a"}, {.id = "b"}, {.id = "c"}};
    context.connected = true;
    context.host_displays = displays;
    for (auto [shown, next] : {std::pair{"none", "b"}, {"b", "c"}, {"c", "a"}, {"gone", "a"}}) {
        copy_text(host_settings.video[0].output, shown);
        feed({.type = TSQ_EVENT_HOTKEY, .hotkey = HOTKEY_DISPLAY});
        frame();
        EXPECT_STREQ(std::get<MorvekHostConfig>(requests[UI_CB_STREAM_SETTINGS].back()).video[0].output, next);
    }
}

TEST_F(Frames, BeneathTheWebUiThereIsOnlyTheLoadingScreenAndTheOverlay)
{
    state.reset(ui_state_create(true));
    ui_startup_pickup(*state, context);
    click(1220, 686);
    settle();
    EXPECT_FALSE(requests.contains(UI_CB_QUIT)) << "the login screen has its button there";
    EXPECT_FALSE(frame().changed);
    ui_set_page_retry(*state, std::time(nullptr) + 600);
    EXPECT_TRUE(frame().changed);

    context.connected = true;
    overlay_set_paused(*state, true);
    EXPECT_TRUE(frame().active);
}

TEST_F(Frames, BeneathTheWebUiTheAccountIsAskedForInTheBackgroundOnlyAfterAFailure)
{
    state.reset(ui_state_create(true));
    ui_startup_pickup(*state, context);
    ui_set_session(*state, "0123456789abcdef");
    frame();
    EXPECT_EQ(state->account.me_request.state, ApiState::Idle);

    context.foreground = true;
    frame();
    EXPECT_NE(state->account.me_request.state, ApiState::Idle);
}

TEST_F(Frames, AFurtherScreenNeverSignsTheUserOut)
{
    state.reset(ui_state_create(false));
    context.window_index = 1;
    config_set_string(ConfigLayer::Enforced, "host_name", 0, "Studio");
    ui_startup_pickup(*state, context);
    settle();
    EXPECT_EQ(config_get_string(ConfigLayer::Effective, "host_name"), "Studio");
}

TEST_F(Frames, AFriendActionWaitsForTheReplyToTheLastOne)
{
    // Then nothing polls the requests, and one that is marked as running stays so.
    config_set_bool(ConfigLayer::User, "app_friends", 0, false);

    // A modal is opened during a frame, here from a modal's frame.
    using Opener = void (*)(UiState &);
    static Opener opening;
    const auto open = [&](Opener opener) {
        opening = opener;
        ui_modal_open(*state, {{300, 200}, [](UiState &ui, const UiContext &) {
                                   if (Opener opener = std::exchange(opening, nullptr))
                                       opener(ui);
                               }});
        settle();
    };
    const std::tuple<Opener, const char *, ApiRequest FriendsState::*> cases[] = {
        {friend_requests_open, ICON_ACCEPT, &FriendsState::answer_request},
        {[](UiState &ui) { friend_permissions_open(ui, ui.friends.selected); }, "Unfriend",
         &FriendsState::unfriend_request},
        {[](UiState &ui) { friend_permissions_open(ui, ui.friends.selected); }, "Mouse Control",
         &FriendsState::permissions_request},
    };
    go(ROUTE_COMPUTERS);
    for (const auto &[opener, target, slot] : cases) {
        FriendsState &friends = state->friends;
        friends = {};
        friends.incoming = {{7, "Ann"}};
        friends.selected = {9, "Gus"};
        open(opener);

        ApiRequest &request = friends.*slot;
        request.state = ApiState::Running;
        click(target);
        EXPECT_STREQ(request.path, "") << target;
        request.state = ApiState::Done;
        click(target);
        EXPECT_STRNE(request.path, "") << target;
    }
}

} // namespace
