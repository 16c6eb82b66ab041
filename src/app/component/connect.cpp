// The one way in which the interface, a link or the web UI starts a connection.
//
// Any web page can open a link, so a connection that a link asks for waits until the user has seen which computer it
// leads to and said yes. Once connected, that computer's owner sees the clipboard and what is typed.
#include "app/component/kit/widgets.h"
#include "app/component/state.h"
#include "core/config.h"
#include "core/status.h"
#include "session/signal.h"
#include "tesqua/app.h"

#include <algorithm>
#include <utility>

namespace {

constexpr const char *PROMPT_TITLE = "Connect to this computer?";

const ApiHostEntry *listed_computer(const UiState &state, std::string_view peer_id)
{
    const auto found = std::ranges::find(state.computers.entries, peer_id, &ApiHostEntry::peer_id);
    return found == state.computers.entries.end() ? nullptr : &*found;
}

// The name that the link gives is the link's to choose, so a computer is named as the account's list names it.
std::string prompt_text(const UiState &state, const LinkPrompt &prompt)
{
    std::string text;
    if (const ApiHostEntry *computer = listed_computer(state, prompt.peer_id))
        text = format_text("A link asks to connect you to \"%s\" of %s.", computer->name, computer->user_name);
    else
        text = format_text("A link asks to connect you to a computer that is not in your list, with the id %s.%s",
                           prompt.peer_id.c_str(),
                           prompt.connection_name.empty()
                               ? ""
                               : format_text(" The link calls it \"%s\".", prompt.connection_name.c_str()).c_str());
    if (prompt.session.text[0] != '\0')
        text += " It signs you in to an account of its own for this connection.";
    return text + "\n\nIts owner will see what you copy and type there. Connect only if you expected this.";
}

void answer(UiState &state, const UiContext &context, bool accepted)
{
    LinkPrompt prompt = std::exchange(state.computers.link_prompt, {});
    // A start that came with a session is for that one connection, as after its end the program goes.
    if (!accepted && prompt.session.text[0] != '\0')
        context.request(UI_CB_QUIT);
    if (!accepted)
        return;
    if (prompt.session.text[0] != '\0')
        copy_text(state.session.text, prompt.session.text);
    ui_connect(state, context, prompt.peer_id.c_str(), prompt.connection_name.c_str(), prompt.host_secret.c_str());
}

void prompt_frame(UiState &state, const UiContext &)
{
    LinkPrompt &prompt = state.computers.link_prompt;
    Style style;
    style.var(ImGuiStyleVar_ItemSpacing, px(12, 20));
    ui_text(PROMPT_TITLE, Font::Bold24);
    ui_text_wrapped(prompt_text(state, prompt));
    if (ui_button("Yes, connect", ButtonStyle::Primary, px(160))) {
        prompt.accepted = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ui_button("Cancel", ButtonStyle::Outline, px(160)))
        ImGui::CloseCurrentPopup();
}

// However the dialog was closed, only the button says yes.
void prompt_close(UiState &state, const UiContext &context)
{
    answer(state, context, state.computers.link_prompt.accepted);
}

// Takes what the link left in the settings, so that nothing connects with it but the user's yes.
int32_t hold_for_prompt(UiState &state, const UiContext &context)
{
    LinkPrompt &prompt = state.computers.link_prompt;
    prompt.waiting = true;
    prompt.accepted = false;
    prompt.peer_id = config_get_string(ConfigLayer::Link, "peer_id");
    prompt.host_secret = config_get_string(ConfigLayer::Link, "host_secret");
    prompt.connection_name = config_get_string(ConfigLayer::Link, "connection_name");
    config_unset_all_layers("peer_id");
    config_unset_all_layers("host_secret");
    config_unset(ConfigLayer::Link, "connection_name");
    context.request(UI_CB_SETTINGS_APPLY);

    // The web page covers the interface's own dialogs.
    if (state.web_ui)
        answer(state, context, TSQ_MessageBoxAsk(PROMPT_TITLE, prompt_text(state, prompt).c_str()));
    return MORVEK_OK;
}

} // namespace

void link_prompt_pre_frame(UiState &state, const UiContext &)
{
    // A dialog that opens as the screen changes closes at once, and one that opens over another closes that one.
    if (!state.computers.link_prompt.waiting || ui_modal_is_open() || state.notice.next_modal ||
        state.route.entered_any())
        return;
    ui_modal_open(state, {.size = px(480, 0), .draw = prompt_frame, .close = prompt_close});
}

bool link_names_peer()
{
    return !config_get_string(ConfigLayer::Link, "peer_id").empty();
}

int32_t ui_connect(UiState &state, const UiContext &context, const char *peer_id, const char *connection_name,
                   const char *host_secret)
{
    if (!peer_id && link_names_peer())
        return hold_for_prompt(state, context);
    if (peer_id)
        config_set_string(ConfigLayer::Link, "peer_id", 0, peer_id);
    const std::string peer = config_get_string(ConfigLayer::Effective, "peer_id");
    if (peer.empty())
        return MORVEK_OK;

    if (host_secret)
        config_set_string(ConfigLayer::Link, "host_secret", 0, host_secret);
    config_set_bool(ConfigLayer::Link, "client_png_cursor", 0, true);

    const MorvekClientConfig config = config_get_client_config();
    const Secret secret = config_get_string(ConfigLayer::Effective, "host_secret");
    int32_t result =
        signal_offer(context.signaling, context.client, &config, peer.c_str(), state.session.text, secret.c_str());
    if (result != MORVEK_OK && result != MORVEK_ERR_ALREADY_RUNNING)
        notice_connection_failure(state, result);

    if (connection_name)
        config_set_string(ConfigLayer::Link, "connection_name", 0, connection_name);
    config_unset_all_layers("peer_id");
    config_unset_all_layers("host_secret");
    context.request(UI_CB_SETTINGS_APPLY);
    return result;
}
