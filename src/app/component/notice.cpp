#include "app/component/notice.h"

#include "app/component/glue/glue.h"
#include "app/component/state.h"
#include "core/api_reply.h"
#include "core/status.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t OPAQUE_ALPHA = 255;
constexpr uint32_t TRANSLUCENT_ALPHA = 204;
constexpr double API_ERROR_MS = 4'000;
constexpr double UNCONFIRMED_MS = 10'000;

// For a code that the backend's table does not explain, such as a socket's.
constexpr const char *CONNECTION_ADVICE =
    "Check the network of both computers and try again. If it keeps failing, read more about connection problems.";

struct NoticeLook {
    const char *icon;
    ImU32 background;
    ImU32 text;
};

NoticeLook look_of(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::Success:
        return {ICON_SUCCESS, rgb(0xABD68A), rgb(0x223514)};
    case NoticeKind::Warning:
        return {ICON_WARNING, COLOR_WARNING, COLOR_ON_WARNING};
    case NoticeKind::Error:
        return {ICON_ERROR, COLOR_ERROR, COLOR_ON_ERROR};
    default:
        return {ICON_INFORMATION, rgb(0xC3E7FF), rgb(0x196DA3)};
    }
}

void notice_store(NoticeRecord &record, const Notice &notice, uint32_t alpha)
{
    record.kind = notice.kind;
    record.start = TSQ_GetTime();
    record.duration_ms = notice.duration_ms;
    record.alpha = alpha;
    copy_text(record.title, notice.title);
    copy_text(record.text, notice.text);
    copy_text(record.button, notice.button);
    record.link = notice.link;
    record.action = notice.action;
}

struct NoticeLayout {
    ImVec2 size;
    float text_x;
    float text_width;
    float text_height;
    ImVec2 button;
};

NoticeLayout measure(const NoticeRecord &record)
{
    NoticeLayout layout;
    float step = px(18);
    layout.size.x = std::floor(ImGui::GetIO().DisplaySize.x * (ui_compact() ? 0.92f : 0.6f));
    if (*record.button) {
        ImVec2 label = ui_text_size(record.button, Font::Regular20);
        layout.button = {label.x + px(32), label.y + px(18)};
    }

    layout.text_x = 2 * step + ui_font(Font::Icon16)->FontSize;
    layout.text_width =
        std::max(step, layout.size.x - layout.text_x - layout.button.x - (*record.button ? 2 : 1) * step);
    layout.text_height = (*record.title ? ui_text_size(record.title, Font::Bold20, layout.text_width).y : 0) +
                         (*record.text ? ui_text_size(record.text, Font::Regular20, layout.text_width).y : 0);
    layout.size.y = std::max(layout.text_height, layout.button.y) + 2 * px(12);
    return layout;
}

// True when the button was pressed.
bool notice_content(const NoticeRecord &record, const NoticeLook &look, const NoticeLayout &layout)
{
    auto centered = [&](float x, float height) { ImGui::SetCursorPos({x, std::floor((layout.size.y - height) / 2)}); };

    centered(px(18), ui_font(Font::Icon16)->FontSize);
    ui_text(look.icon, Font::Icon16, look.text);

    centered(layout.text_x, layout.text_height);
    ImGui::BeginGroup();
    if (*record.title)
        ui_text_wrapped(record.title, Font::Bold20, look.text, layout.text_width);
    if (*record.text)
        ui_text_wrapped(record.text, Font::Regular20, look.text, layout.text_width);
    ImGui::EndGroup();

    if (!*record.button)
        return false;
    centered(layout.size.x - layout.button.x - px(12), layout.button.y);
    return ui_custom_button(record.button,
                            {.font = Font::Regular20,
                             .text = look.text,
                             .fill = with_alpha(COLOR_BLACK, 38),
                             .hovered = with_alpha(COLOR_BLACK, 26),
                             .rounding = px(4)},
                            layout.button);
}

void place_modal(ImVec2 size, bool compact)
{
    ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(compact ? display : size);
    ImGui::SetNextWindowSizeConstraints({0, 0}, display);
    ImGui::SetNextWindowPos({display.x / 2, display.y / 2}, ImGuiCond_Always, {0.5f, 0.5f});
}

void modal_content(UiState &state, const UiContext &context, bool compact)
{
    ImVec2 top_left = ImGui::GetCursorPos();
    ui_align_right(ui_font(compact ? Font::Icon20 : Font::Icon16)->FontSize);
    if (ui_icon_link(ICON_CLOSE, COLOR_TEXT_DIM, COLOR_TEXT, compact))
        ImGui::CloseCurrentPopup();

    ImGui::SetCursorPos(top_left);
    state.notice.modal.draw(state, context);
}

void run_modal_close(UiState &state, const UiContext &context)
{
    if (ModalFunc close = std::exchange(state.notice.modal.close, nullptr))
        close(state, context);
}

} // namespace

void notice_show(UiState &state, const Notice &notice)
{
    notice_store(state.notice, notice, TRANSLUCENT_ALPHA);
}

void notice_raise(UiState &state, const Notice &notice)
{
    notice_store(state.notice, notice, OPAQUE_ALPHA);
}

void notice_clear(UiState &state)
{
    notice_store(state.notice, {}, 0);
}

bool notice_showing(const UiState &state)
{
    return state.notice.kind != NoticeKind::None && ms_since(state.notice.start) <= state.notice.duration_ms;
}

void notice_api_error(UiState &state, const ApiRequest &request)
{
    if (request.state != ApiState::Failed)
        return;
    notice_raise(state, {NoticeKind::Error, API_ERROR_MS, request.code_text, request.message});
    if (request.status == HTTP_PRECONDITION_FAILED && &request != &state.account.me_request)
        ui_refresh_account(state);
}

void notice_connection_failure(UiState &state, int32_t code)
{
    if (code != MORVEK_END_USER_UNCONFIRMED || state.web_ui)
        return notice_error_code(state, code, "Client connection failure.", CONNECTION_ADVICE);

    notice_raise(state, {.kind = NoticeKind::Warning,
                         .duration_ms = UNCONFIRMED_MS,
                         .title = "You must confirm your email address before making a connection.",
                         .text = "Check your inbox for the confirmation email, or press Re-send to send it again.",
                         .button = "Re-send",
                         .action = account_resend_confirmation});
}

// A window of its own, so that it can be read above a modal whose request has failed.
void notice_draw(UiState &state, const UiContext &context)
{
    const NoticeRecord &record = state.notice;
    if (!notice_showing(state))
        return;

    NoticeLook look = look_of(record.kind);
    NoticeLayout layout = measure(record);
    Style style;
    style.color(ImGuiCol_WindowBg, with_alpha(look.background, record.alpha)).var(ImGuiStyleVar_WindowRounding, px(4));
    const ImVec2 position{std::floor((ImGui::GetIO().DisplaySize.x - layout.size.x) / 2), px(30) + record.offset};
    ImGui::SetNextWindowSize(layout.size);
    ImGui::SetNextWindowPos(position);
    // What lies under it cannot be seen, so over a stream a click there is not the host's.
    ui_claim_rect(position, layout.size);
    ImGui::Begin("NOTICE", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing |
                     (*record.button ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoInputs));
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    bool pressed = notice_content(record, look, layout);
    ImGui::End();
    if (!pressed)
        return;

    if (!record.link.empty())
        context.open_url(record.link);
    if (record.action)
        record.action(state);
    notice_clear(state);
}

void ui_modal_open(UiState &state, const Modal &modal)
{
    state.notice.next_modal = modal;
}

bool ui_modal_is_open()
{
    return ImGui::GetTopMostPopupModal() != nullptr;
}

void ui_modal_draw(UiState &state, const UiContext &context, bool &back_requested)
{
    NoticeRecord &record = state.notice;
    if (auto next = std::exchange(record.next_modal, std::nullopt)) {
        run_modal_close(state, context);
        record.modal = *next;
        ImGui::OpenPopup(MODAL_ID);
    }

    bool compact = ui_compact();
    Style style;
    style.color(ImGuiCol_PopupBg, COLOR_PANEL)
        .var(ImGuiStyleVar_WindowRounding, compact ? 0 : px(8))
        .var(ImGuiStyleVar_WindowBorderSize, px(1))
        .var(ImGuiStyleVar_WindowPadding, px(20, 20));
    place_modal(record.modal.size, compact);
    bool open = ImGui::BeginPopupModal(
        MODAL_ID, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
    style.undo();

    if (open) {
        // A dialog belongs to the area that opened it.
        if (std::exchange(back_requested, false) || state.route.entered(ROUTE_LOGIN) ||
            state.route.entered(ROUTE_CONNECTED))
            ImGui::CloseCurrentPopup();
        else
            modal_content(state, context, compact);
        ImGui::EndPopup();
    }
    if (!ImGui::IsPopupOpen(MODAL_ID))
        run_modal_close(state, context);
}
