#include "app/component/computers.h"

#include "app/component/state.h"
#include "core/config.h"
#include "core/environment.h"
#include "session/client.h"
#include "session/signal.h"

#include <algorithm>

namespace {

constexpr double POLL_INTERVAL_MS = 20'000;
constexpr double LONGEST_RETRY_MS = 60'000;

bool is_loading(const ComputersState &computers)
{
    return computers.hosts_request.state == ApiState::Running;
}

void waiting_line(const UiContext &context, float width)
{
    std::string name = config_get_string(ConfigLayer::Effective, "connection_name");
    std::string text = name.empty() ? "Waiting to connect..." : "Waiting to connect to " + name + "...";
    float gap = px(10);
    ui_text(ui_elide(text, Font::Regular20, width - gap - ui_text_size("Cancel", Font::Bold20).x));
    ImGui::SameLine(0, gap);
    if (ui_text_button("Cancel"))
        signal_offer_cancel(context.signaling, context.client);
}

void empty_grid(const ComputersState &computers, float width)
{
    ChildFrame frame = ui_child_frame("GRID", {COLOR_WELL, {width, px(160)}, px(20, 0), px(8)});
    ui_space(px(70));
    ui_text_centered(is_loading(computers) ? "Loading..." : "You have no computers available right now.",
                     Font::Regular20, COLOR_TEXT_DIM);
}

} // namespace

void computers_poll(UiState &state, const UiContext &context)
{
    ComputersState &computers = state.computers;
    if (state.route.entered(ROUTE_LOGIN))
        computers = {};
    if (state.route.entered(ROUTE_COMPUTERS))
        computers.poll.hurry();

    if (state.route.shows(ROUTE_COMPUTERS) && context.foreground && !state.account.problem() &&
        computers.poll.take_turn())
        api_hosts_start(computers.hosts_request, config_api_host().c_str(), state.session.text);

    ApiState polled = api_hosts_poll(computers.hosts_request, computers.entries);
    notice_api_error(state, computers.hosts_request);
    if (polled == ApiState::Failed)
        computers.poll.back_off(LONGEST_RETRY_MS);
    if (polled == ApiState::Done) {
        computers.poll.interval_ms = POLL_INTERVAL_MS;
        std::ranges::stable_partition(computers.entries, &ApiHostEntry::self);
    }

    computers.client_busy = MorvekClientGetStatus(context.client, nullptr) != CLIENT_IDLE;
}

void computers_status_line(ComputersState &computers, const UiContext &context, float width)
{
    Style bold{Font::Bold20};
    const char *reload = is_loading(computers) ? "Reloading" : "Reload";
    float left = ImGui::GetCursorPosX();
    if (computers.client_busy) {
        ImGui::SetCursorPosX(left + px(5));
        waiting_line(context, width - ui_text_size("Reloading", Font::Bold20).x - px(20));
        ImGui::SameLine();
    }

    ImGui::SetCursorPosX(left + width - ui_text_size(reload, Font::Bold20).x);
    if (ui_text_button(reload, {}, is_loading(computers)))
        computers.poll.hurry();
}

void computers_grid(UiState &state, const UiContext &context, const GridLayout &layout)
{
    const std::vector<ApiHostEntry> &entries = state.computers.entries;
    if (entries.empty())
        return empty_grid(state.computers, layout.width);

    size_t rows = (entries.size() + layout.columns - 1) / layout.columns;
    ImVec2 step{layout.card.x + layout.gap, layout.card.y + layout.gap};
    ImVec2 size{layout.width, rows * step.y - layout.gap + 2 * layout.padding.y};
    ChildFrame frame = ui_child_frame("GRID", {ui_compact() ? COLOR_NONE : COLOR_WELL, size, {}, px(8)});
    for (size_t i = 0; i < entries.size(); i++) {
        Style card;
        card.id(static_cast<int32_t>(i));
        ImGui::SetCursorPos(
            {layout.padding.x + i % layout.columns * step.x, layout.padding.y + i / layout.columns * step.y});
        computer_card(state, context, entries[i], layout.card);
    }
}
