// Reads a frame's text back from its draw lists, by the place of each quad in the font atlas.
#pragma once

#include "app/component/kit/theme.h"

#include <map>
#include <string>
#include <vector>

// Glyphs of one font and colour that follow each other on a line; or one icon.
struct TextRun {
    std::string text;
    ImVec2 start; // The top left corner.
    ImVec2 end;
};

class TextReader {
public:
    explicit TextReader(const FontTable &fonts);

    // In the order of drawing, without what is clipped away.
    std::vector<TextRun> read(const ImDrawData &frame) const;

private:
    std::map<std::pair<float, float>, std::pair<const ImFont *, const ImFontGlyph *>> glyphs_;
};
