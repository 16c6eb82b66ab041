// The home page: the computers that the account may connect to, this computer's guests, and the join box.
#pragma once

#include "app/component/context.h"
#include "app/component/poll_timer.h"
#include "core/endpoints.h"
#include "core/secure.h"
#include "tesqua/text.h"

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

struct UiState;

// A connection that a link asks for, held until the user has seen which computer it is and said yes or no.
struct LinkPrompt {
    bool waiting = false;
    bool accepted = false;
    std::string peer_id;
    std::string connection_name; // As the link calls it.
    Secret host_secret;
    SecretText<SESSION_ID_SIZE> session; // A sign-in of the link's own, for that connection alone.
};

struct ComputersState {
    std::vector<ApiHostEntry> entries; // This computer first.
    PollTimer poll{20'000};
    ApiRequest hosts_request;
    bool client_busy = false;        // An attempt or a connection is under way.
    bool guest_popup_opened = false; // By itself, for a waiting guest.
    ImVec2 popup_offset;
    char join_text[1024] = "";
    LinkPrompt link_prompt;
};

// Whether the peer to connect to was named by a link, which ui_connect then asks the user about.
bool link_names_peer();

// Each frame, before any screen: asks the user about a connection that a link wants, when the screen allows.
void link_prompt_pre_frame(UiState &state, const UiContext &context);

void computers_poll(UiState &state, const UiContext &context);

void computers_status_line(ComputersState &computers, const UiContext &context, float width);

struct GridLayout {
    float width;
    ImVec2 padding; // Around the cards.
    float gap;      // Between them.
    ImVec2 card;
    uint32_t columns;
};

void computers_grid(UiState &state, const UiContext &context, const GridLayout &layout);
void computer_card(UiState &state, const UiContext &context, const ApiHostEntry &entry, ImVec2 size);

// The strip with the guests and the join box.
void guests_sidebar(UiState &state, const UiContext &context, ImVec2 size);

bool has_connected_guests(const UiContext &context);
