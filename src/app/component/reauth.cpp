#include "app/component/reauth.h"

#include "app/component/state.h"
#include "core/api_reply.h"
#include "core/config.h"
#include "core/environment.h"
#include "core/os.h"

#include <cmath>

namespace {

constexpr uint32_t MAX_SAML_POLLS = 20;
constexpr const char *FORGOT_URL = "https://" MORVEK_ACCOUNT_HOST "/forgot";

struct Banner {
    ImU32 accent;
    ImU32 dark;
    const char *icon;
    const char *title;
    const char *text;
    const char *button;
};

Banner banner_for(const ApiUser &user)
{
    if (user.can_downgrade_session)
        return {rgb(0x47BE7A),
                rgb(0x2E7A4E),
                ICON_UNLOCKED,
                "Client-mode enabled",
                "Disable to prevent connecting to other computers",
                "Disable"};

    const bool hosts = os_is_win8_or_later() && config_get_bool(ConfigLayer::Effective, "app_host");
    return {COLOR_AMBER,
            COLOR_AMBER_DARK,
            ICON_LOCKED,
            "Authentication Required",
            hosts ? "You must re-authenticate to make connections, but can still host"
                  : "You must re-authenticate to make connections",
            "Authenticate"};
}

std::string modal_prompt(const ReauthState &reauth)
{
    if (reauth.saml_waiting)
        return "Waiting for you to complete SAML SSO in browser.";
    if (reauth.saml_timed_out)
        return "SAML SSO timed out. Please try again.";
    return format_text("Log in as %s#%u to connect to other computers.", reauth.user.name, reauth.user.id);
}

// True when Enter was pressed in the last field.
bool credential_fields(ReauthState &reauth)
{
    bool entered = ui_input_text(
        "password", reauth.password.text,
        {.label = "Morvek Password", .flags = ImGuiInputTextFlags_Password, .focus = ImGui::IsWindowAppearing()});
    if (reauth.user.has_tfa) {
        ui_space(px(10));
        entered = ui_input_text(
            "code", reauth.mfa_code.text,
            {.label = "Multi-factor Authentication Code", .flags = ImGuiInputTextFlags_CharsDecimal, .focus = entered});
    }
    ui_space(px(20));
    return entered;
}

void submit(UiState &state)
{
    ReauthState &reauth = state.reauth;
    const std::string host = config_api_host();
    if (reauth.user.is_saml)
        api_saml_elevate_start(reauth.saml_elevate_request, host.c_str(), state.session.text);
    else
        api_elevate_start(reauth.elevate_request, host.c_str(), state.session.text, reauth.password.text,
                          reauth.mfa_code.text);
}

void reauth_modal_frame(UiState &state, const UiContext &context)
{
    ReauthState &reauth = state.reauth;
    const bool saml = reauth.user.is_saml;
    ui_text("Authenticate", Font::Bold24);
    ui_space(px(20));
    ui_text_wrapped(modal_prompt(reauth));
    ui_space(px(20));
    const bool entered = !saml && credential_fields(reauth);

    const bool busy = reauth.saml_waiting || reauth.elevate_request.state == ApiState::Running;
    ui_align_center(px(180));
    if (ui_button(saml ? "Log in with SAML SSO" : "Log in", ButtonStyle::Primary, px(180), busy) || (entered && !busy))
        submit(state);

    if (!saml) {
        constexpr std::string_view FORGOT = "Forgot your password?";
        ui_space(px(20));
        ui_align_center(ui_text_size(FORGOT, Font::Regular20).x);
        if (ui_text_button(FORGOT))
            context.open_url(FORGOT_URL);
    }
    if (reauth.elevated)
        ImGui::CloseCurrentPopup();
}

void reauth_modal_close(UiState &state, const UiContext &)
{
    state.reauth.password.wipe();
    state.reauth.mfa_code.wipe();
    ui_input_text_wipe();
}

void banner_pressed(UiState &state)
{
    ReauthState &reauth = state.reauth;
    if (reauth.downgrade_request.state == ApiState::Running)
        return;
    if (state.user.can_downgrade_session)
        return api_downgrade_start(reauth.downgrade_request, config_api_host().c_str(), state.session.text);

    reauth = {.user = state.user};
    ui_modal_open(state, {.size = px(340, 0), .draw = reauth_modal_frame, .close = reauth_modal_close});
}

// True when the browser's sign-in has just elevated the session.
bool saml_step(UiState &state, const UiContext &context)
{
    ReauthState &reauth = state.reauth;
    if (ApiSamlLogin login; api_saml_login_poll(reauth.saml_elevate_request, login) == ApiState::Done) {
        reauth.saml_request_id = login.saml_request_id;
        reauth.saml_waiting = true;
        context.open_url(login.sso_url);
    }
    notice_api_error(state, reauth.saml_elevate_request);

    const ApiState poll = api_saml_session_poll(reauth.saml_session_request, nullptr);
    if (poll == ApiState::Done)
        reauth.saml_request_id.clear();
    if (poll == ApiState::Running || reauth.saml_request_id.empty())
        return poll == ApiState::Done;

    if (reauth.saml_poll_count >= MAX_SAML_POLLS) {
        reauth.saml_request_id.clear();
        reauth.saml_timed_out = true;
        reauth.saml_waiting = false;
        reauth.saml_poll_count = 0;
        reauth.saml_poll.hurry();
    } else if (reauth.saml_poll.take_turn()) {
        const std::string peer_id = config_get_string(ConfigLayer::Effective, "app_host_peer_id");
        api_saml_session_start(reauth.saml_session_request, config_api_host().c_str(), state.session.text,
                               reauth.saml_request_id.c_str(), peer_id.empty() ? nullptr : peer_id.c_str());
        reauth.saml_poll_count++;
    }
    return false;
}

// True when its button was pressed. Texts that do not fit are cut.
bool draw_banner(const Banner &banner, float inset, float right)
{
    const ImVec2 bar = ImGui::GetWindowSize();
    const float height = px(46);
    const ImVec2 padding = px(10, 5);
    const ImVec2 icon = ui_text_size(banner.icon, Font::Icon24);
    const ImVec2 button{ui_text_size(banner.button, Font::Bold16).x + px(40), height - px(16)};
    const float text_x = padding.x + icon.x + px(10);
    const float around_text = text_x + px(15) + button.x + padding.x;
    const float text_width =
        std::clamp(right - px(10) - around_text, 0.f, ui_text_size(banner.text, Font::Regular16).x);
    const float width = around_text + text_width;

    const float x = bar.x < px(800) ? inset : std::round((bar.x - width) / 2);
    ImGui::SetCursorPos({std::min(x, right - width), std::round((bar.y - height) / 2)});
    const ChildFrame pill =
        ui_child_frame("reauth", {.color = banner.accent, .size = {width, height}, .rounding = height / 2});
    const ImVec2 corner = ImGui::GetWindowPos();
    ui_draw_text({corner.x + padding.x, corner.y + std::round((height - icon.y) / 2)}, banner.icon, Font::Icon24,
                 COLOR_BLACK);
    ui_draw_text({corner.x + text_x, corner.y + px(6)}, ui_elide(banner.title, Font::Bold16, text_width), Font::Bold16,
                 COLOR_BLACK);
    ui_draw_text({corner.x + text_x, corner.y + px(23)}, ui_elide(banner.text, Font::Regular16, text_width),
                 Font::Regular16, COLOR_BLACK);

    ImGui::SetCursorPos({width - padding.x - button.x, px(8)});
    return ui_custom_button(
        banner.button, {.font = Font::Bold16, .text = banner.accent, .fill = banner.dark, .rounding = button.y / 2},
        button);
}

} // namespace

void reauth_banner(UiState &state, float inset, float right)
{
    if (draw_banner(banner_for(state.user), inset, right))
        banner_pressed(state);
}

void reauth_pre_frame(UiState &state, const UiContext &context)
{
    ReauthState &reauth = state.reauth;
    if (state.route.entered(ROUTE_LOGIN))
        reauth = {};

    bool changed = saml_step(state, context);
    changed |= api_elevate_poll(reauth.elevate_request) == ApiState::Done;
    notice_api_error(state, reauth.elevate_request);
    changed |= api_request_poll(reauth.downgrade_request, HTTP_NO_CONTENT) == ApiState::Done;
    notice_api_error(state, reauth.downgrade_request);
    if (changed)
        ui_refresh_account(state);

    // A failed poll of the account clears its flags too.
    if (!state.account.me_failing && !state.user.can_upgrade_session)
        reauth.elevated = true;
}
