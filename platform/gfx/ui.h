// What every UI renderer does with a TSQ_DrawData: all its lists go through one vertex and one index buffer.
#pragma once

#include "gfx/backend.h"

#include <span>

static_assert(sizeof(TSQ_UIVertex) == 20);

// A buffer that has to grow gains this much more, so that small growth does not remake it every frame.
inline constexpr uint32_t UI_SPARE_VERTICES = 5120;
inline constexpr uint32_t UI_SPARE_INDICES = 10240;

// Transparent black, for back ends that cannot draw with no texture bound.
inline constexpr GfxSize UI_BLANK_SIZE = {256, 256};

struct UIDraw {
    TSQ_ClipRect clip;
    GfxTexture *texture; // Null for none.
    uint32_t index_count;
    uint32_t first_index;
    int32_t base_vertex;
};

bool ui_is_drawable(const TSQ_DrawData &data);
bool ui_has_geometry(const TSQ_DrawData &data);

void ui_copy_vertices(const TSQ_DrawData &data, void *destination);
void ui_copy_indices(const TSQ_DrawData &data, void *destination);

GfxTexture *ui_create_blank_texture(const GfxUIOps &ops, GfxUI *ui, GfxDevice device);

// Calls `draw(UIDraw)` for each command whose clip rectangle touches the display.
template <typename Draw>
void ui_for_each_draw(const TSQ_DrawData &data, const GfxTextureTable &textures, Draw draw)
{
    uint32_t index_base = 0;
    uint32_t vertex_base = 0;
    for (const TSQ_DrawList &list : std::span{data.lists, data.list_count}) {
        for (const TSQ_DrawCmd &command : std::span{list.commands, list.command_count}) {
            const TSQ_ClipRect &clip = command.clip;
            if (!(clip.left < data.display_width && clip.top < data.display_height && clip.right >= 0 &&
                  clip.bottom >= 0))
                continue;

            const auto texture = command.texture_id ? textures.find(command.texture_id) : textures.end();
            draw(UIDraw{clip, texture != textures.end() ? texture->second : nullptr, command.element_count,
                        index_base + command.index_offset, static_cast<int32_t>(vertex_base + command.vertex_offset)});
        }
        index_base += list.index_count;
        vertex_base += list.vertex_count;
    }
}
