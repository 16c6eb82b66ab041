#include "app/component/public_notices.h"

#include "app/component/kit/widgets.h"
#include "app/component/state.h"
#include "core/config.h"

#include <utility>

namespace {

constexpr double FETCH_MS = 240'000;
constexpr double MINOR_DOWNTIME_FETCH_MS = 300'000;
constexpr double CRITICAL_DOWNTIME_FETCH_MS = 30'000;

// The changelog that describes this build.
constexpr int32_t CHANGELOG_VERSION = 9;
constexpr const char *CHANGELOG_URL = "https://" MORVEK_SITE_HOST "/changelog";

void public_fetch(UiState &state, PublicFetch &fetch, const char *path, double period_ms, Json &document)
{
    fetch.timer.interval_ms = period_ms;
    if (fetch.timer.take_turn())
        api_public_get(fetch.request, path);
    api_public_poll(fetch.request, document);
    notice_api_error(state, fetch.request);
}

bool downtime_displayed(const PublicNotices &notices)
{
    return json_bool(notices.downtime, "display").value_or(false);
}

double downtime_period(const PublicNotices &notices)
{
    if (!downtime_displayed(notices))
        return FETCH_MS;
    return downtime_is_critical(notices) ? CRITICAL_DOWNTIME_FETCH_MS : MINOR_DOWNTIME_FETCH_MS;
}

void changelog_modal_frame(UiState &state, const UiContext &context)
{
    const TSQ_JSON *changelog = state.public_notices.changelog.document;
    Style style;
    style.var(ImGuiStyleVar_ItemSpacing, px(0, 20));
    ui_text("MORVEK HAS UPDATED!", Font::Bold24);
    ui_text(json_string(changelog, "date").value_or(""), Font::Regular16);
    ImGui::Separator();
    ui_text("Highlights", Font::Bold20);
    ui_text_wrapped(json_string(changelog, "blurb").value_or(""));
    ImGui::Separator();

    const ButtonLook look{.fill = COLOR_ACCENT,
                          .hovered = COLOR_ACCENT_HOVERED,
                          .pressed = COLOR_ACCENT_PRESSED,
                          .padding = px(16, 7),
                          .rounding = px(4)};
    if (ui_custom_button("View all changes", look))
        context.open_url(CHANGELOG_URL);
}

void changelog_check(UiState &state, const UiContext &context)
{
    const TSQ_JSON *changelog = state.public_notices.changelog.document;
    const std::optional<int32_t> version = json_int(changelog, "ver");
    const int32_t recorded = config_get_int(ConfigLayer::Effective, "app_changelog_ver");
    const bool fresh_install = recorded == 0;
    if (!version || !(fresh_install || (*version > recorded && *version == CHANGELOG_VERSION)))
        return;

    config_set_int(ConfigLayer::User, "app_changelog_ver", 0, *version);
    context.request(UI_CB_SETTINGS_SAVE);
    if (!fresh_install && json_string(changelog, "blurb") && json_string(changelog, "date"))
        ui_modal_open(state, {.size = px(480, 0), .draw = changelog_modal_frame});
}

} // namespace

void public_notices_fetch(UiState &state)
{
    PublicNotices &notices = state.public_notices;
    public_fetch(state, notices.codes_fetch, "/data/errors/codes.json", FETCH_MS, state.error_codes);
    if (config_get_bool(ConfigLayer::Effective, "ignore_downtime")) {
        // A document that is no longer fetched would never be taken back.
        notices.downtime.reset();
        notices.downtime_fetch = {};
        return;
    }
    public_fetch(state, notices.downtime_fetch, "/data/notifications/downtime.json", downtime_period(notices),
                 notices.downtime);
}

bool downtime_is_critical(const PublicNotices &notices)
{
    return downtime_displayed(notices) && json_bool(notices.downtime, "critical").value_or(true);
}

void downtime_step(UiState &state)
{
    const bool displayed = downtime_displayed(state.public_notices);
    if (std::exchange(state.account.downtime_shown, displayed) && !displayed)
        notice_clear(state);

    const TSQ_JSON *downtime = state.public_notices.downtime;
    const std::optional<std::string> message = json_string(downtime, "message");
    if (!displayed || !message)
        return;
    notice_raise(state, {
                            .kind = json_string(downtime, "type") == "error" ? NoticeKind::Error : NoticeKind::Warning,
                            .duration_ms = INT32_MAX,
                            .title = json_string(downtime, "title").value_or(""),
                            .text = *message,
                            .button = json_string(downtime, "link_title").value_or(""),
                            .link = json_string(downtime, "link_url").value_or(""),
                        });
}

void downtime_step_aside(UiState &state)
{
    if (state.account.downtime_shown)
        notice_clear(state);
}

void changelog_poll(UiState &state, const UiContext &context)
{
    ChangelogState &changelog = state.public_notices.changelog;
    if (!context.foreground || !state.signed_in())
        return;
    if (!state.account.problem() && !std::exchange(changelog.requested, true))
        api_public_get(changelog.request, "/data/changelog/content.json");
    if (api_public_poll(changelog.request, changelog.document) == ApiState::Done)
        changelog_check(state, context);
    notice_api_error(state, changelog.request);
}
