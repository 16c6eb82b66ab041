// Dear ImGui's draw lists in the form that the platform's renderers take.
#pragma once

#include "tesqua/gfx.h"

#include <imgui.h>

#include <vector>

constexpr uint32_t FONT_TEXTURE_ID = 0xFFFFFFFF;

inline ImTextureID imgui_texture(uint32_t id)
{
    return reinterpret_cast<ImTextureID>(uintptr_t{id});
}

// Owns the arrays that `data` points to. They grow and never shrink.
struct DrawDataStore {
    struct Arrays {
        std::vector<TSQ_DrawCmd> commands;
        std::vector<TSQ_UIVertex> vertices;
        std::vector<uint16_t> indices;
    };

    TSQ_DrawData data{};
    std::vector<TSQ_DrawList> lists;
    std::vector<Arrays> arrays;
};

// True when anything differs from the frame that the store held.
bool ui_draw_data_convert(DrawDataStore &store, const ImDrawData &source);
