#include "drawn_text.h"

#include "tesqua/text.h"

#include <cmath>
#include <span>
#include <utility>

constexpr uint32_t FIRST_PRIVATE_USE = 0xE000;

TextReader::TextReader(const FontTable &fonts)
{
    for (const ImFont *font : fonts)
        for (const ImFontGlyph &glyph : font->Glyphs)
            if (glyph.Visible)
                glyphs_[{glyph.U0, glyph.V0}] = {font, &glyph};
}

std::vector<TextRun> TextReader::read(const ImDrawData &frame) const
{
    std::vector<TextRun> runs;
    std::pair<const ImFont *, ImU32> last_look;
    const auto take = [&](const ImDrawVert &corner, const ImVec4 &clip) {
        const auto found = glyphs_.find({corner.uv.x, corner.uv.y});
        if (found == glyphs_.end())
            return;
        const auto [font, glyph] = found->second;
        const ImVec2 pen{corner.pos.x - glyph->X0, corner.pos.y - glyph->Y0};
        const ImVec2 middle{pen.x + glyph->AdvanceX / 2, pen.y + font->FontSize / 2};
        if (middle.x < clip.x || middle.y < clip.y || middle.x > clip.z || middle.y > clip.w)
            return;

        const bool icon = glyph->Codepoint >= FIRST_PRIVATE_USE;
        const bool same_line =
            !icon && last_look == std::pair{font, corner.col} && std::abs(pen.y - runs.back().start.y) < 1;
        const long blanks = same_line ? std::lround((pen.x - runs.back().end.x) / font->GetCharAdvance(' ')) : -1;
        if (blanks == 0 || blanks == 1)
            runs.back().text.append(blanks, ' ');
        else
            runs.push_back({.start = pen});
        runs.back().text += narrow(std::wstring(1, static_cast<wchar_t>(glyph->Codepoint)));
        runs.back().end = {pen.x + glyph->AdvanceX, pen.y + font->FontSize};
        last_look = {icon ? nullptr : font, corner.col};
    };

    for (const ImDrawList *list : std::span{frame.CmdLists, static_cast<size_t>(frame.CmdListsCount)})
        for (const ImDrawCmd &command : list->CmdBuffer)
            // Both triangles of a glyph begin at its top left corner.
            for (uint32_t i = 0, last = UINT32_MAX; i < command.ElemCount; i += 3) {
                const uint32_t index = command.VtxOffset + list->IdxBuffer[command.IdxOffset + i];
                if (std::exchange(last, index) != index)
                    take(list->VtxBuffer[index], command.ClipRect);
            }
    return runs;
}
