#include "app/component/kit/images.h"
#include "app/component/login.h"
#include "app/component/state.h"
#include "core/environment.h"
#include "core/os.h"
#include "embedded/artwork.h"
#include "operator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double INVALID_NOTICE_MS = 5'000;
constexpr float FIELD_GAP = 30;
constexpr float ACTION_WIDTH = 125;

struct FooterLink {
    const char *icon;
    const char *label;
    const char *url;
};

constexpr FooterLink FOOTER_LINKS[] = {
    {ICON_HELP, "Help", "https://" MORVEK_SUPPORT_HOST},
    {ICON_TERMS, "Terms", "https://" MORVEK_SITE_HOST "/terms"},
    {ICON_PRIVACY, "Privacy", "https://" MORVEK_SITE_HOST "/privacy"},
};

bool is_running(const ApiRequest &request)
{
    return request.state == ApiState::Running;
}

bool is_team_id(std::string_view text)
{
    return text.size() >= 2 && text.size() <= 27;
}

// For Enter in a field: true when the form may be sent. Otherwise it says what is wrong.
bool accept_enter(UiState &state, bool entered, bool valid, const char *complaint)
{
    if (entered && !valid)
        notice_raise(state, {NoticeKind::Error, INVALID_NOTICE_MS, "", complaint, "Dismiss"});
    return entered && valid;
}

bool small_link(const char *label)
{
    Style style{Font::Regular16};
    style.no_navigation();
    return ui_text_button(label);
}

bool centered_link(const char *label)
{
    ui_align_center(ui_text_size(label, Font::Regular16).x);
    return small_link(label);
}

void instruction(const char *first_line, const char *second_line)
{
    ui_text_centered(first_line, Font::Bold24);
    ui_space(px(8));
    ui_text_centered(second_line, Font::Bold24);
    ui_space(px(25));
}

bool field(const char *label, std::span<char> buffer, ImGuiInputTextFlags flags, bool focus = false)
{
    return ui_input_text(label, buffer, {.label = label, .flags = flags, .focus = focus, .keeps_focus = true});
}

bool team_id_field(LoginState &login)
{
    return field("Team ID", login.team_id, ImGuiInputTextFlags_CharsNoBlank, login.focus_first);
}

struct Pressed {
    bool back;
    bool action;
};

// "Back" leads to the e-mail page.
Pressed back_and_action(UiState &state, const char *label, bool disabled)
{
    ui_space(px(FIELD_GAP));
    ImVec2 padding = px(20, 8);
    ui_align_right(ui_text_size("Back", Font::Bold20).x + 2 * padding.x + px(10) + px(ACTION_WIDTH));
    Style bold{Font::Bold20};
    bool back = ui_text_button("Back", padding);
    if (back)
        state.route.go(ROUTE_LOGIN_EMAIL);
    ImGui::SameLine(0, px(10));
    return {back, ui_button(label, ButtonStyle::Primary, px(ACTION_WIDTH), disabled)};
}

void other_ways_in(UiState &state, const UiContext &context)
{
    constexpr const char *QUESTION = "Need an account? ";
    constexpr const char *SIGN_UP = "Sign Up";
    ui_space(px(12));
    ui_align_center(ui_text_size(QUESTION, Font::Regular16).x + ui_text_size(SIGN_UP, Font::Regular16).x);
    ui_text(QUESTION, Font::Regular16);
    ImGui::SameLine();
    if (small_link(SIGN_UP))
        context.open_url("https://" MORVEK_ACCOUNT_HOST "/signup");

    ui_space(px(12));
    if (centered_link("Zuzud user with SAML SSO? Log in here"))
        state.route.go(ROUTE_LOGIN_SAML);

    ui_space(px(12));
    if (os_is_win8_or_later() && centered_link("Set up as Team Computer"))
        state.route.go(ROUTE_LOGIN_TEAM_COMPUTER);
}

void email_page(UiState &state, const UiContext &context)
{
    LoginState &login = state.login;
    ui_space(-px(15));
    bool entered = field("Email", login.email, ImGuiInputTextFlags_CharsNoBlank, login.focus_first);
    ui_space(px(FIELD_GAP));
    entered |= field("Password", login.password.text, ImGuiInputTextFlags_Password);
    ui_space(px(4));
    if (small_link("Forgot your password?"))
        context.open_url("https://" MORVEK_ACCOUNT_HOST "/forgot");

    ui_space(px(FIELD_GAP));
    bool valid = std::strlen(login.email) > 2 && std::strlen(login.password.text) >= 6;
    bool pressed = ui_button("Log In", ButtonStyle::Primary, ImGui::GetContentRegionAvail().x,
                             !valid || is_running(login.auth_request));
    if (pressed || accept_enter(state, entered, valid, "Please supply a valid email address and password."))
        login_authenticate(login, nullptr);

    other_ways_in(state, context);
}

void mfa_page(UiState &state, const UiContext &)
{
    LoginState &login = state.login;
    instruction("Enter a code from your", "authenticator app or backup code.");
    bool entered = field("Code", login.mfa_code.text, ImGuiInputTextFlags_CharsDecimal, login.focus_first);

    // An authenticator's code has six digits, a backup code eight.
    size_t length = std::strlen(login.mfa_code.text);
    bool valid = length == 6 || length == 8;
    if (back_and_action(state, "Log In", !valid || is_running(login.auth_request)).action ||
        accept_enter(state, entered, valid, "Please supply a valid six digit MFA code."))
        login_authenticate(login, login.mfa_code.text);
}

void saml_page(UiState &state, const UiContext &)
{
    LoginState &login = state.login;
    instruction("Enter your Team ID supplied", "by your team administrator.");
    bool entered = team_id_field(login);

    bool valid = is_team_id(login.team_id);
    Pressed pressed = back_and_action(state, "Log In", !valid || is_running(login.saml_login_request));
    if (pressed.back)
        login_form_reset(login);
    else if (pressed.action || accept_enter(state, entered, valid, "Please supply a valid Team ID or Team Alias."))
        api_saml_login_start(login.saml_login_request, config_api_host().c_str(), login.team_id);
}

void saml_wait_page(UiState &state, const UiContext &)
{
    instruction("Waiting for you to", "complete SAML authentication.");
    ui_space(px(15));
    ui_align_center(px(ACTION_WIDTH));
    if (ui_button("Cancel", ButtonStyle::Outline, px(ACTION_WIDTH))) {
        login_form_reset(state.login);
        state.route.go(ROUTE_LOGIN_EMAIL);
    }
}

void team_computer_page(UiState &state, const UiContext &context)
{
    LoginState &login = state.login;
    ui_space(-px(15));
    if (centered_link("Learn more about Team Computers"))
        context.open_url("https://" MORVEK_SUPPORT_HOST "/hc/en-us/articles/team-computers");
    ui_space(px(20));
    bool id_entered = team_id_field(login);
    ui_space(px(FIELD_GAP));
    bool key_entered = field("Team Computer Key", login.computer_key.text, ImGuiInputTextFlags_Password);

    bool valid =
        is_team_id(login.team_id) && std::strlen(login.computer_key.text) == sizeof login.computer_key.text - 1;
    if (back_and_action(state, "Continue", !valid || is_running(login.team_machine_request)).action ||
        accept_enter(state, id_entered, valid, "Please supply a valid Team Computer Key and Team ID.") ||
        accept_enter(state, key_entered, valid, "Please supply a valid Computer Key and Team ID."))
        api_team_machine_start(login.team_machine_request, config_api_host().c_str(), login.computer_key.text,
                               login.team_id);
}

struct LoginPage {
    ui_route route;
    void (*draw)(UiState &state, const UiContext &context);
};

constexpr LoginPage PAGES[] = {
    {ROUTE_LOGIN_EMAIL, email_page}, {ROUTE_LOGIN_TEAM_COMPUTER, team_computer_page}, {ROUTE_LOGIN_MFA, mfa_page},
    {ROUTE_LOGIN_SAML, saml_page},   {ROUTE_LOGIN_SAML_WAIT, saml_wait_page},
};

ImVec2 footer_link_size(const FooterLink &link)
{
    ImVec2 label = ui_text_size(link.label, Font::Bold16);
    return {px(16) + label.x, label.y};
}

bool login_footer_link(const FooterLink &link)
{
    Style style;
    style.no_navigation();
    bool clicked = ImGui::InvisibleButton(link.label, footer_link_size(link));
    ImVec2 corner = ImGui::GetItemRectMin();
    ui_draw_text({corner.x, corner.y + px(2)}, link.icon, Font::Icon12,
                 ImGui::IsItemHovered() ? COLOR_TEXT : COLOR_TEXT_FAINT);
    ui_draw_text({corner.x + px(16), corner.y}, link.label, Font::Bold16, COLOR_TEXT);
    return clicked;
}

// At the bottom of the panel, unless the page reaches further.
void footer(const UiContext &context)
{
    float gap = px(30), width = -gap;
    for (const FooterLink &link : FOOTER_LINKS)
        width += footer_link_size(link).x + gap;

    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY() + px(16), ImGui::GetWindowHeight() - px(38)));
    ui_align_center(width);
    for (const FooterLink &link : FOOTER_LINKS) {
        if (login_footer_link(link))
            context.open_url(link.url);
        ImGui::SameLine(0, gap);
    }
    ImGui::NewLine();
    ImGui::Dummy(px(0, 16));
}

void panel(UiState &state, const UiContext &context, ImVec2 size)
{
    bool compact = ui_compact();
    ChildFrame frame = ui_child_frame("LOGIN", {COLOR_PANEL, size, px(20, 0), compact ? 0 : px(8), true});
    ui_space(px(40));
    ui_logo();
    ui_space(px(compact ? 35 : 55));
    for (const LoginPage &page : PAGES)
        if (state.route.shows(page.route))
            page.draw(state, context);
    footer(context);
}

} // namespace

void login_screen(UiState &state, const UiContext &context)
{
    ImVec2 window = ImGui::GetWindowSize();
    if (ui_compact())
        return panel(state, context, window);

    ui_image_cover(ARTWORK_LOGIN_BACKGROUND);
    ImVec2 size{px(340), std::min(px(588), window.y)};
    ImGui::SetCursorPos({std::floor((window.x - size.x) / 2), std::floor((window.y - size.y) / 2)});
    panel(state, context, size);

    ImGui::SetCursorPos({window.x - px(100), window.y - px(50)});
    if (ui_button("Quit", ButtonStyle::Secondary, px(80)))
        context.request(UI_CB_QUIT);
}
