// A window's one timed notice and its one modal dialog. A new notice replaces the one that shows.
#pragma once

#include "app/component/ui.h"
#include "core/api.h"
#include "tesqua/time.h"

#include <imgui.h>

#include <optional>

constexpr const char *MODAL_ID = "THE_MODAL";

using ModalFunc = void (*)(UiState &state, const UiContext &context);

struct Modal {
    ImVec2 size;               // In the wide layout. A height of 0 fits the content.
    ModalFunc draw = nullptr;  // May call ImGui::CloseCurrentPopup.
    ModalFunc close = nullptr; // Runs once, however the modal was closed.
};

struct NoticeRecord {
    NoticeKind kind = NoticeKind::None;
    TSQ_Time start = 0;
    double duration_ms = 0;
    uint32_t alpha = 0;
    char title[128] = "";
    char text[512] = "";
    char button[32] = "";
    std::string link;
    void (*action)(UiState &state) = nullptr;
    float offset = 0; // From the usual place, downwards, for this frame.

    Modal modal;
    std::optional<Modal> next_modal;
};

// As notice_show, but opaque: for the screens' own notices. Needs no frame.
void notice_raise(UiState &state, const Notice &notice);

bool notice_showing(const UiState &state);

// Call after each poll. Tells of a request that has just failed.
void notice_api_error(UiState &state, const ApiRequest &request);

// Opens at the end of this frame, in place of any that is open.
void ui_modal_open(UiState &state, const Modal &modal);
bool ui_modal_is_open();

// For the roots, at the end of a frame. An open modal takes the back request.
void ui_modal_draw(UiState &state, const UiContext &context, bool &back_requested);
void notice_draw(UiState &state, const UiContext &context);
