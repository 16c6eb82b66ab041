#include "app/component/glue/draw_data.h"

#include <cstring>
#include <span>
#include <utility>

namespace {

static_assert(sizeof(ImDrawVert) == sizeof(TSQ_UIVertex) && offsetof(ImDrawVert, col) == offsetof(TSQ_UIVertex, color));
static_assert(sizeof(ImDrawIdx) == sizeof(uint16_t));

// Each of these is true when it changed anything.

template <typename T>
bool store_value(T &stored, T value)
{
    return std::exchange(stored, value) != value;
}

template <typename T, typename Source>
bool store_array(std::vector<T> &stored, const ImVector<Source> &source)
{
    bool resized = stored.size() != static_cast<size_t>(source.Size);
    stored.resize(source.Size);
    if (stored.empty() || std::memcmp(stored.data(), source.Data, source.size_in_bytes()) == 0)
        return resized;
    std::memcpy(stored.data(), source.Data, source.size_in_bytes());
    return true;
}

bool store_commands(std::vector<TSQ_DrawCmd> &stored, const ImVector<ImDrawCmd> &source)
{
    bool changed = stored.size() != static_cast<size_t>(source.Size);
    stored.resize(source.Size);
    for (int i = 0; i < source.Size; i++) {
        const ImDrawCmd &from = source[i];
        TSQ_DrawCmd command{.clip = {from.ClipRect.x, from.ClipRect.y, from.ClipRect.z, from.ClipRect.w},
                            .texture_id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(from.TextureId)),
                            .element_count = from.ElemCount,
                            .index_offset = from.IdxOffset,
                            .vertex_offset = from.VtxOffset};
        changed |= std::memcmp(&stored[i], &command, sizeof command) != 0;
        stored[i] = command;
    }
    return changed;
}

TSQ_DrawList list_of(DrawDataStore::Arrays &arrays)
{
    auto count = [](size_t value) { return static_cast<uint32_t>(value); };
    return {.commands = arrays.commands.data(),
            .vertices = arrays.vertices.data(),
            .indices = arrays.indices.data(),
            .command_count = count(arrays.commands.size()),
            .command_capacity = count(arrays.commands.capacity()),
            .vertex_count = count(arrays.vertices.size()),
            .vertex_capacity = count(arrays.vertices.capacity()),
            .index_count = count(arrays.indices.size()),
            .index_capacity = count(arrays.indices.capacity())};
}

} // namespace

bool ui_draw_data_convert(DrawDataStore &store, const ImDrawData &source)
{
    TSQ_DrawData &data = store.data;
    bool changed = store_value(data.display_width, source.DisplaySize.x);
    changed |= store_value(data.display_height, source.DisplaySize.y);
    changed |= store_value<uint32_t>(data.list_count, source.CmdListsCount);
    data.vertex_total = source.TotalVtxCount;
    data.index_total = source.TotalIdxCount;

    if (store.lists.size() < data.list_count) {
        store.lists.resize(data.list_count);
        store.arrays.resize(data.list_count);
        data.lists = store.lists.data();
        data.list_capacity = data.list_count;
    }

    for (uint32_t i = 0; i < data.list_count; i++) {
        const ImDrawList &list = *source.CmdLists[i];
        DrawDataStore::Arrays &arrays = store.arrays[i];
        changed |= store_commands(arrays.commands, list.CmdBuffer);
        changed |= store_array(arrays.vertices, list.VtxBuffer);
        changed |= store_array(arrays.indices, list.IdxBuffer);
        store.lists[i] = list_of(arrays);
    }
    return changed;
}
