#include "app/component/root.h"

#include "app/component/current.h"
#include "app/component/glue/glue.h"
#include "app/component/state.h"
#include "app/hosting/hosting.h"

#include <cmath>
#include <ctime>

namespace {

constexpr double PRIVACY_WARNING_MS = 1'000;

void warn_of_inactive_privacy_mode(UiState &state, const UiContext &context)
{
    if (!context.hosting || notice_showing(state))
        return;
    DisplayStatus status = hosting_display_status(*context.hosting);
    if (status == DisplayStatus::Normal)
        return;

    const char *text = status == DisplayStatus::ArrangementFailed
                           ? "Privacy mode has encountered a display error and is inactive. "
                             "Try reconnecting, otherwise contact us if this message persists."
                           : "Privacy mode is inactive because a non-owner has initiated the connection.";
    notice_raise(state, {NoticeKind::Warning, PRIVACY_WARNING_MS, "Morvek Virtual Display Driver", text});
}

void run_controllers(UiState &state, const UiContext &context)
{
    changelog_poll(state, context);
    reauth_pre_frame(state, context);
    settings_refresh(state, context);
    friends_pre_frame(state, context);
    login_pre_frame(state, context);
    computers_poll(state, context);
    account_pre_frame(state, context);

    if (state.route.entered(ROUTE_LOGIN))
        state.console = {};
    if (downtime_is_critical(state.public_notices))
        state.computers.entries.clear();
}

void ui_root_native(UiState &state, const UiContext &context)
{
    run_controllers(state, context);

    bool login = state.route.shows(ROUTE_LOGIN);
    ChildFrame area = ui_child_frame("AREA", {login ? COLOR_BLACK : COLOR_PAGE});
    if (login)
        return login_screen(state, context);
    ui_main_window(state, context);
    warn_of_inactive_privacy_mode(state, context);
}

void loading_screen(const std::string &text)
{
    ChildFrame area = ui_child_frame("AREA", {COLOR_BLACK});
    ImGui::SetCursorPosY(std::floor((ImGui::GetWindowHeight() - ui_logo_size().y) / 2));
    ui_logo();
    ui_space(px(15));
    ui_text_centered(text, Font::Regular24);
}

// Seen only until the web page covers it.
void ui_root_web(UiState &state, const UiContext &context)
{
    ui_web_account_poll(state, context);

    auto seconds = state.page_retry_deadline - std::time(nullptr);
    loading_screen(seconds >= 0 ? format_text("Load failed! Trying again in %d seconds...", static_cast<int>(seconds))
                                : "Loading...");
}

bool draw_area(UiState &state, const UiContext &context)
{
    // Emptied when a connection ends and not when one begins, since the host's first messages precede the first frame.
    if (state.route.left(ROUTE_CONNECTED))
        state.overlay = {};
    if (state.route.entered(ROUTE_CONNECTED)) {
        downtime_step_aside(state);
        overlay_init(state, context);
    }
    if (state.route.shows(ROUTE_CONNECTED))
        return overlay_frame(state, context);

    if (state.main_window)
        state.web_ui ? ui_root_web(state, context) : ui_root_native(state, context);
    return false;
}

void report_text_input(UiState &state, const UiContext &context)
{
    bool wanted = ImGui::GetIO().WantTextInput;
    bool wanted_before = std::exchange(state.text_input_wanted, wanted);
    if (wanted && (!wanted_before || ImGui::IsMouseDown(ImGuiMouseButton_Left)))
        context.request(UI_CB_TEXT_INPUT_ON);
    if (!wanted && wanted_before)
        context.request(UI_CB_TEXT_INPUT_OFF);
}

} // namespace

bool ui_root(UiState &state, const UiContext &context)
{
    state.route.advance(context.connected);
    if (state.main_window)
        link_prompt_pre_frame(state, context);

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (context.connected || state.web_ui)
        flags |= ImGuiWindowFlags_NoNav;
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("ROOT_WINDOW", nullptr, flags);

    bool overlay_active = draw_area(state, context);
    bool back_requested = current_glue().input.back;
    ui_modal_draw(state, context, back_requested);
    notice_draw(state, context);
    state.notice.offset = 0;
    ImGui::End();

    report_text_input(state, context);
    if (back_requested)
        context.request(UI_CB_DISCONNECT);
    return overlay_active;
}
