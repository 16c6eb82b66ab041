#include "app/component/overlay/menu.h"

#include "app/component/hotkey_text.h"
#include "app/component/kit/images.h"
#include "app/component/kit/widgets.h"
#include "app/component/state.h"
#include "app/component/stream_choices.h"
#include "core/config.h"
#include "session/client.h"

#include <cstring>

namespace {

constexpr const char *AUTOMATIC_OUTPUT = "none";

std::string with_icon(const char *icon, std::string_view label)
{
    return format_text("%s  ", icon).append(label);
}

bool menu_item(const char *icon, const char *label, bool selected = false)
{
    return ImGui::MenuItem(with_icon(icon, label).c_str(), nullptr, selected);
}

bool overlay_menu_item_hotkey(const UiContext &context, const char *icon, const char *label, HotkeyId hotkey)
{
    const std::string shortcut = "    " + hotkey_text_format((*context.hotkeys)[hotkey]);
    return ImGui::MenuItem(with_icon(icon, label).c_str(), shortcut.c_str());
}

bool begin_submenu(const char *icon, const char *label)
{
    return ImGui::BeginMenu(with_icon(icon, label).c_str());
}

// A row of a submenu. Its label may be the host's, so it is drawn apart from the widget, which is the last item.
bool menu_choice(int32_t id, std::string_view label, bool selected, bool enabled = true)
{
    Style style;
    style.id(id);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float mark_width = px(30);
    ImGui::Dummy({mark_width + ui_text_size(label, Font::Menu18).x, 0});
    ImGui::SetCursorScreenPos(start);
    const bool chosen = ImGui::Selectable("##choice", false, enabled ? 0 : ImGuiSelectableFlags_Disabled);

    const ImU32 color = enabled ? COLOR_TEXT : COLOR_TEXT_FAINT;
    if (selected)
        ui_draw_text(start, ICON_ACCEPT, Font::Menu18, color);
    ui_draw_text({start.x + mark_width, start.y}, label, Font::Menu18, color);
    return chosen;
}

// Above the pointer, where it covers none of the rows that come next.
void overlay_tooltip(std::string_view text)
{
    if (!ImGui::IsItemHovered())
        return;
    const ImGuiIO &io = ImGui::GetIO();
    const ImVec2 size = ui_text_size(text, Font::Regular16);
    const float padding = px(10);
    ImGui::SetNextWindowPos({std::max(std::min(io.MousePos.x + px(20), io.DisplaySize.x - size.x - padding), 0.f),
                             std::max(io.MousePos.y - px(10) - size.y - padding, 0.f)});
    ui_tooltip(text, true);
}

void window_rows(UiState &state, const UiContext &context)
{
    if (menu_item(ICON_HIDE, "Hide Button")) {
        state.overlay.button_shown = false;
        notice_show(state, {.kind = NoticeKind::Information,
                            .duration_ms = 5'000,
                            .title = "Overlay button hidden for this session.",
                            .text = "To disable the overlay button permanently, visit Settings."});
    }
    if (overlay_menu_item_hotkey(context, ICON_CHAT, "Chat", HOTKEY_CHAT))
        state.overlay.chat.open();
    if (overlay_menu_item_hotkey(context, ICON_WINDOW_MODE, context.windowed ? "Fullscreen" : "Windowed",
                                 HOTKEY_WINDOW_MODE))
        context.request(UI_CB_WINDOW_MODE);
    if (context.sound_muted ? menu_item(ICON_SOUND_OFF, "Sound OFF") : menu_item(ICON_SOUND_ON, "Sound ON"))
        context.request(UI_CB_SOUND_TOGGLE);
}

bool stream_flag(const UiContext &context, BoolKey key)
{
    return config_get_bool(ConfigLayer::Effective, key, context.window_index);
}

void save_stream_flag(const UiContext &context, BoolKey key, bool value)
{
    config_set_bool(ConfigLayer::User, key, context.window_index, value);
    context.request(UI_CB_SETTINGS_SAVE);
}

void codec_menu(const UiContext &context)
{
    if (!begin_submenu(ICON_CODEC, "Codec"))
        return;
    const bool h265 = stream_flag(context, "client_decoder_h265");
    if (menu_choice(0, "H.264", !h265))
        save_stream_flag(context, "client_decoder_h265", false);
    if (menu_choice(1, "Prefer H.265", h265))
        save_stream_flag(context, "client_decoder_h265", true);
    overlay_tooltip("H.265 may provide better quality and latency on more recent hardware.\n\n"
                    "H.265 is not supported by all hosts. The client will fall back to H.264\n"
                    "if either the host or a connected guest does not support H.265.");
    ImGui::EndMenu();
}

void decoder_menu(const DecoderProbes &decoders, const UiContext &context)
{
    if (!begin_submenu(ICON_DECODER, "Decoder"))
        return;
    const int32_t current = config_get_int(ConfigLayer::Effective, "client_decoder_index", context.window_index);
    for (const DecoderProbe &decoder : decoders) {
        const auto index = static_cast<int32_t>(decoder.index);
        if (decoder.h264.supported && menu_choice(index, decoder.name, index == current)) {
            config_set_int(ConfigLayer::User, "client_decoder_index", context.window_index, index);
            context.request(UI_CB_SETTINGS_SAVE);
        }
    }
    ImGui::EndMenu();
}

void full_color_row(const UiContext &context)
{
    const bool full_color = stream_flag(context, "client_decoder_444");
    if (menu_item(ICON_FULL_COLOR, "Prefer 4:4:4 Color", full_color))
        save_stream_flag(context, "client_decoder_444", !full_color);
    overlay_tooltip("Full color (no chroma subsampling).\n\n"
                    "Improves color clarity. May use the CPU to decode if no hardware support.\n"
                    "Leave this off if having performance problems at high resolutions.");
}

void screens_menu(const UiContext &context)
{
    if (!begin_submenu(ICON_ADD_SCREEN, "Add Screens"))
        return;
    for (uint8_t i = 0; i < WINDOW_COUNT && i < context.host_displays.size(); i++) {
        const std::string label = format_text("Screen %d%s", i + 1, i == context.window_index ? " (Current)" : "");
        if (menu_choice(i, label, context.windows_running[i], i > 0))
            context.request(UI_CB_SCREEN, UiScreenRequest{i, !context.windows_running[i]});
    }
    ImGui::EndMenu();
}

const MorvekHostVideoConfig &own_stream(const UiContext &context)
{
    return context.host_settings->video[context.window_index];
}

void change_stream(const UiContext &context, auto change)
{
    MorvekHostConfig settings = *context.host_settings;
    change(settings.video[context.window_index]);
    context.request(UI_CB_STREAM_SETTINGS, settings);
}

// A stream that shows the output already gets this window's in exchange.
void overlay_menu_display_item(const UiContext &context, int32_t id, const char *label, std::string_view output)
{
    const MorvekHostVideoConfig &own = own_stream(context);
    if (!menu_choice(id, label, output == own.output))
        return;
    MorvekHostConfig settings = *context.host_settings;
    for (MorvekHostVideoConfig &stream : settings.video)
        if (output == stream.output)
            copy_text(stream.output, own.output);
    copy_text(settings.video[context.window_index].output, output);
    context.request(UI_CB_STREAM_SETTINGS, settings);
}

void display_menu(const UiContext &context)
{
    if (begin_submenu(ICON_SWITCH_DISPLAY, "Switch Display")) {
        int32_t id = 0;
        overlay_menu_display_item(context, id++, "Auto", AUTOMATIC_OUTPUT);
        for (const HostDisplay &display : context.host_displays)
            overlay_menu_display_item(context, id++, display.name, display.id);
        ImGui::EndMenu();
    }
    if (const HotkeyEntry &hotkey = (*context.hotkeys)[HOTKEY_DISPLAY]; hotkey.mod)
        overlay_tooltip(format_text("Press %s to cycle.", hotkey_text_format(hotkey).c_str()));
}

void resolution_menu(const UiContext &context)
{
    if (!begin_submenu(ICON_RESOLUTION, "Resolution"))
        return;
    const MorvekHostVideoConfig &own = own_stream(context);
    for (const SettingChoice &choice : RESOLUTION_CHOICES) {
        const int32_t width = resolution_width(choice.value);
        const int32_t height = resolution_height(choice.value);
        if (menu_choice(choice.value, choice.label, own.resolution_x == width && own.resolution_y == height))
            change_stream(context, [&](MorvekHostVideoConfig &stream) {
                stream.resolution_x = width;
                stream.resolution_y = height;
            });
        overlay_tooltip("Select the resolution of your stream.\n\n"
                        "- Reduce resolution to improve connection performance.\n"
                        "- If the host does not support the selected resolution,\n"
                        "   host will automatically set the nearest lower resolution.\n");
    }
    ImGui::EndMenu();
}

void bandwidth_menu(const UiContext &context)
{
    if (!begin_submenu(ICON_NETWORK, "Bandwidth Limit"))
        return;
    for (const SettingChoice &choice : BANDWIDTH_CHOICES) {
        const auto bitrate = static_cast<int32_t>(choice.value);
        if (menu_choice(bitrate, choice.label, own_stream(context).bitrate == bitrate))
            change_stream(context, [&](MorvekHostVideoConfig &stream) { stream.bitrate = bitrate; });
    }
    ImGui::EndMenu();
}

void owner_rows(const UiContext &context)
{
    const bool macos = context.host_os == HOST_OS_MACOS;
    if (context.host_displays.size() > 1)
        display_menu(context);
    if (!macos)
        resolution_menu(context);
    bandwidth_menu(context);
    if (macos)
        return;

    if (menu_item(ICON_CONSTANT_FPS, "Constant FPS", own_stream(context).full_fps))
        change_stream(context, [](MorvekHostVideoConfig &stream) { stream.full_fps = !stream.full_fps; });
    overlay_tooltip(format_text("Attempt to always stream at the full frame rate (%d).\n"
                                "- May improve quality on the desktop after the screen goes static.\n"
                                "- This should be disabled for games running in full screen mode.",
                                overlay_stream_fps(context)));
    if (overlay_menu_item_hotkey(context, ICON_CTRL_ALT_DEL, "Send CTRL+ALT+DEL", HOTKEY_SAS))
        context.request(UI_CB_CTRL_ALT_DEL);
}

void leave_row(const UiContext &context)
{
    Style style;
    style.color(ImGuiCol_Text, COLOR_RED);
    if (context.window_index == 0) {
        if (overlay_menu_item_hotkey(context, ICON_LOG_OUT, "Disconnect", HOTKEY_DISCONNECT))
            context.request(UI_CB_DISCONNECT);
    } else if (menu_item(ICON_CLOSE, "Close Screen")) {
        context.request(UI_CB_SCREEN, UiScreenRequest{context.window_index, false});
    }
}

void overlay_menu_guest_row(const UiContext &context, const MorvekGuest &guest)
{
    const MorvekGuest &self = context.client_status.self;
    const bool may_kick = self.owner && guest.id != self.id;
    const float kick_x = px(180);
    Style style;
    style.id(guest.id);

    ui_avatar(guest.user_id, px(20));
    ImGui::SameLine(0, px(10));
    const std::string name = format_text("%s%s", guest.name, guest.id == self.id ? " (You)" : "");
    ui_text(may_kick ? ui_elide(name, Font::Menu18, kick_x - ImGui::GetCursorPosX()) : name, Font::Menu18);
    if (!may_kick)
        return;

    ImGui::SameLine(kick_x);
    const ButtonLook look{
        .font = Font::Menu18, .text = COLOR_RED, .hovered = COLOR_RULE, .padding = px(8, 1), .rounding = px(4)};
    if (ui_custom_button("Kick", look))
        context.request(UI_CB_KICK_GUEST, guest);
}

void guest_rows(const UiContext &context)
{
    const std::vector<MorvekGuest> guests = MorvekClientGetGuests(context.client);
    if (guests.empty())
        return;
    ImGui::Separator();
    ui_text("Guests", Font::Bold16);
    for (const MorvekGuest &guest : guests)
        overlay_menu_guest_row(context, guest);
}

// Beside the button, towards the middle of the window, and never beyond its edges.
void overlay_menu_place(ImVec2 button, float height)
{
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float size = px(OVERLAY_BUTTON_SIZE);
    const float top = overlay_stats_height();
    const bool to_the_left = button.x > display.x / 2;
    const float y = button.y > display.y / 2 ? button.y + size - height : button.y;

    ImGui::SetNextWindowPos(
        {to_the_left ? button.x - px(7) : button.x + size + px(7), std::max(std::min(y, display.y - height), top)},
        ImGuiCond_Always, {to_the_left ? 1.f : 0.f, 0});
    ImGui::SetNextWindowSizeConstraints({0, 0}, {display.x, std::max(display.y - top, 0.f)});
}

} // namespace

void overlay_menu(UiState &state, const UiContext &context, ImVec2 button)
{
    Style style{Font::Menu18};
    style.color(ImGuiCol_PopupBg, COLOR_BLACK)
        .color(ImGuiCol_TextDisabled, COLOR_TEXT_FAINT)
        .var(ImGuiStyleVar_PopupRounding, px(4))
        .var(ImGuiStyleVar_ChildRounding, px(4))
        .var(ImGuiStyleVar_PopupBorderSize, 0.f)
        .var(ImGuiStyleVar_ChildBorderSize, 0.f)
        .var(ImGuiStyleVar_WindowPadding, px(10, 10))
        .var(ImGuiStyleVar_FramePadding, px(10, 10))
        .var(ImGuiStyleVar_ItemSpacing, px(10, 15));

    overlay_menu_place(button, state.overlay.menu_height);
    if (!ImGui::BeginPopup(BUTTON_MENU, ImGuiWindowFlags_NoMove))
        return;

    window_rows(state, context);
    codec_menu(context);
    decoder_menu(state.overlay.decoders, context);
    if (context.host_os != HOST_OS_MACOS)
        full_color_row(context);
    if (context.host_displays.size() > 1 && overlay_may_add_screens(context))
        screens_menu(context);
    if (context.client_status.self.owner)
        owner_rows(context);
    leave_row(context);
    guest_rows(context);

    state.overlay.menu_height = ImGui::GetCursorPosY() - px(15) + px(10);
    ImGui::EndPopup();
}
