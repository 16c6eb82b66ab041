#include "app/component/current.h"
#include "app/component/glue/glue.h"
#include "app/component/kit/widgets.h"
#include "tesqua/text.h"

#include <imgui_internal.h>

namespace {

constexpr const char *COPY_PASTE_POPUP = "COPY_PASTE_POPUP";
constexpr ImU32 COLOR_LABEL = rgb(0xA4A7B0);

// The kit applies these character filters itself, to what is typed and to what is pasted alike.
constexpr ImGuiInputTextFlags KIT_FILTERS = ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_CharsNoBlank;

enum CopyPasteRow {
    ROW_COPY = 1,
    ROW_PASTE,
};

// The rules of Dear ImGui's own filter for typed characters.
bool field_takes(unsigned int c, ImGuiInputTextFlags flags)
{
    if (c < ' ')
        return (c == '\n' && (flags & ImGuiInputTextFlags_Multiline)) ||
               (c == '\t' && (flags & ImGuiInputTextFlags_AllowTabInput));
    if (c > IM_UNICODE_CODEPOINT_MAX)
        return false;
    constexpr std::string_view DECIMAL = "0123456789.+-*/";
    if ((flags & ImGuiInputTextFlags_CharsDecimal) && (c > 0x7F || DECIMAL.find(static_cast<char>(c)) == DECIMAL.npos))
        return false;
    return !(flags & ImGuiInputTextFlags_CharsNoBlank) || !ImCharIsBlankW(c);
}

int filter_typed(ImGuiInputTextCallbackData *typed)
{
    return field_takes(typed->EventChar, *static_cast<ImGuiInputTextFlags *>(typed->UserData)) ? 0 : 1;
}

// Replaces the text with the clipboard's first line, as far as the field takes its characters and has room.
void paste(std::span<char> buffer, ImGuiInputTextFlags flags)
{
    const char *clipboard = ImGui::GetClipboardText();
    std::string_view line = clipboard ? clipboard : "";
    line = line.substr(0, line.find_first_of("\r\n"));

    std::string text;
    for (const char *at = line.data(), *end = at + line.size(); at < end;) {
        unsigned int c = 0;
        at += ImTextCharFromUtf8(&c, at, end);
        char utf8[5];
        const std::string_view character = ImTextCharToUtf8(utf8, c);
        if (text.size() + character.size() >= buffer.size())
            break;
        if (field_takes(c, flags))
            text += character;
    }
    copy_text(buffer.data(), buffer.size(), text);
}

void copy_paste_menu(std::span<char> buffer, ImGuiInputTextFlags flags)
{
    constexpr ImGuiInputTextFlags BOTH_BARRED = ImGuiInputTextFlags_Password | ImGuiInputTextFlags_ReadOnly;
    ImVec2 &position = current_glue().field_menu_position;
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right) && (flags & BOTH_BARRED) != BOTH_BARRED) {
        position = ImGui::GetMousePos();
        ImGui::OpenPopup(COPY_PASTE_POPUP);
    }
    if (!ImGui::IsPopupOpen(COPY_PASTE_POPUP))
        return;

    std::vector<MenuItem> items;
    if (!(flags & ImGuiInputTextFlags_Password))
        items.push_back({"Copy", ROW_COPY});
    if (!(flags & ImGuiInputTextFlags_ReadOnly))
        items.push_back({"Paste", ROW_PASTE});

    ImVec2 cursor = ImGui::GetCursorScreenPos();
    int32_t row = ui_popup_menu(COPY_PASTE_POPUP, {px(80), {position.x - cursor.x, position.y - cursor.y}}, items);
    if (row == ROW_COPY)
        ImGui::SetClipboardText(buffer.data());
    if (row == ROW_PASTE)
        paste(buffer, flags);
}

template <typename T>
void wipe_vector(ImVector<T> &vector)
{
    TSQ_SecureZero(vector.Data, static_cast<size_t>(vector.Capacity) * sizeof(T));
    vector.clear();
}

} // namespace

bool ui_input_text(const char *id, std::span<char> buffer, const InputOptions &options)
{
    Style style{Font::Regular20};
    style.id(id)
        .color(ImGuiCol_FrameBg, options.translucent ? COLOR_HIGHLIGHT : COLOR_WELL)
        .color(ImGuiCol_Border, options.translucent ? COLOR_HIGHLIGHT : COLOR_BLACK)
        .var(ImGuiStyleVar_FrameBorderSize, px(1))
        .var(ImGuiStyleVar_FramePadding, px(10, 8))
        .var(ImGuiStyleVar_FrameRounding, px(4));

    ImGui::BeginGroup();
    if (*options.label) {
        Style spacing;
        spacing.var(ImGuiStyleVar_ItemSpacing, px(0, 4));
        ui_text(options.label, Font::Regular16, COLOR_LABEL);
    }
    if (options.focus)
        ImGui::SetKeyboardFocusHere();
    ImVec2 size{options.width > 0 ? options.width : ImGui::GetContentRegionAvail().x, options.multiline_height};
    ImGuiInputTextFlags flags = options.flags | ImGuiInputTextFlags_EnterReturnsTrue;
    if (options.multiline_height > 0)
        flags = flags | ImGuiInputTextFlags_Multiline | ImGuiInputTextFlags_CtrlEnterForNewLine;
    bool entered =
        ImGui::InputTextEx("##field", options.placeholder, buffer.data(), static_cast<int>(buffer.size()), size,
                           (flags & ~KIT_FILTERS) | ImGuiInputTextFlags_CallbackCharFilter, filter_typed, &flags);
    if (entered && options.keeps_focus) {
        ImGui::SetKeyboardFocusHere(-1);
        ImGui::GetCurrentContext()->InputTextState.SelectAll();
    }
    ImGui::EndGroup();

    copy_paste_menu(buffer, flags);
    return entered;
}

void ui_input_text_wipe()
{
    ImGuiContext &imgui = *ImGui::GetCurrentContext();
    ImGuiInputTextState &edit = imgui.InputTextState;
    if (edit.ID != 0 && imgui.ActiveId == edit.ID)
        ImGui::ClearActiveID();

    wipe_vector(edit.TextW);
    wipe_vector(edit.TextA);
    wipe_vector(edit.InitialTextA);
    wipe_vector(imgui.IO.InputQueueCharacters);

    // The undo history holds whatever was typed over or deleted.
    TSQ_SecureZero(&edit, sizeof edit);
}
