#include "gfx/ui.h"

#include <algorithm>
#include <vector>

bool ui_is_drawable(const TSQ_DrawData &data)
{
    return data.display_width > 0 && data.display_height > 0 && data.list_count > 0;
}

bool ui_has_geometry(const TSQ_DrawData &data)
{
    return data.vertex_total > 0 && data.index_total > 0;
}

void ui_copy_vertices(const TSQ_DrawData &data, void *destination)
{
    auto *next = static_cast<TSQ_UIVertex *>(destination);
    for (const TSQ_DrawList &list : std::span{data.lists, data.list_count})
        next = std::copy_n(list.vertices, list.vertex_count, next);
}

void ui_copy_indices(const TSQ_DrawData &data, void *destination)
{
    auto *next = static_cast<uint16_t *>(destination);
    for (const TSQ_DrawList &list : std::span{data.lists, data.list_count})
        next = std::copy_n(list.indices, list.index_count, next);
}

GfxTexture *ui_create_blank_texture(const GfxUIOps &ops, GfxUI *ui, GfxDevice device)
{
    const std::vector<uint32_t> pixels(UI_BLANK_SIZE.width * UI_BLANK_SIZE.height);
    return ops.create_texture(ui, device, pixels.data(), UI_BLANK_SIZE);
}
