#include "client/cursor.h"

#include "tesqua/crypto.h"
#include "tesqua/image.h"
#include "tesqua/memory.h"

#include <algorithm>

namespace {

constexpr uint64_t PNG_SIGNATURE = 0x89'50'4E'47'0D'0A'1A'0A;
constexpr size_t BYTES_PER_PIXEL = 4;

// Goes by the PNG's header, so that a huge one is refused before anybody decodes it.
bool is_cursor_sized(Bytes png)
{
    ByteReader in{png};
    const bool is_png = in.u64be() == PNG_SIGNATURE;
    in.skip(sizeof(uint32_t));
    const bool is_header = text_of(in.bytes(4)) == "IHDR";
    const uint64_t width = in.u32be();
    const uint64_t height = in.u32be();
    return in.ok() && is_png && is_header && std::max(width, height) <= UINT16_MAX &&
           width * height <= CURSOR_PIXEL_BYTES_MAX / BYTES_PER_PIXEL;
}

// The picture's own size replaces the one that the host claimed for it.
std::vector<uint8_t> decode_pixels(Bytes png, MorvekCursor &cursor)
{
    uint32_t width = 0;
    uint32_t height = 0;
    const Heap<uint8_t> pixels{static_cast<uint8_t *>(TSQ_DecompressImage(png.data(), png.size(), &width, &height))};
    if (!pixels)
        return {};
    cursor.width = static_cast<uint16_t>(width);
    cursor.height = static_cast<uint16_t>(height);
    return {pixels.get(), pixels.get() + size_t{width} * height * BYTES_PER_PIXEL};
}

std::vector<uint8_t> image_of(const CachedCursor &shape, bool as_png, MorvekCursor &cursor)
{
    if (!is_cursor_sized(shape.png))
        return {};
    return as_png ? shape.png : decode_pixels(shape.png, cursor);
}

// The shape that a message refers to or brings along; null when there is none.
const CachedCursor *shape_of(CursorCache &cache, const CursorMessage &message)
{
    if (message.flags & CURSOR_FLAG_CLEAR_CACHE)
        cache.clear();
    if (message.flags & CURSOR_FLAG_CACHED) {
        const auto found = std::ranges::find(cache, message.cache_key, &CachedCursor::key);
        return found != cache.end() ? &*found : nullptr;
    }
    if (message.image.empty())
        return nullptr;

    const uint32_t key = TSQ_CRC32(0, message.image.data(), message.image.size());
    std::erase_if(cache, [key](const CachedCursor &entry) { return entry.key == key; });
    if (cache.size() == CURSOR_CACHE_MAX)
        cache.pop_front();
    return &cache.emplace_back(key, message.width, message.height, message.hot_x, message.hot_y,
                               std::vector<uint8_t>{message.image.begin(), message.image.end()});
}

} // namespace

CursorUpdate cursor_update(CursorCache &cache, const CursorMessage &message, const StreamView &view, bool as_png)
{
    CursorUpdate update;
    MorvekCursor &cursor = update.cursor;
    cursor.x = static_cast<uint16_t>(view_to_window(view, view.x, message.x));
    cursor.y = static_cast<uint16_t>(view_to_window(view, view.y, message.y));
    cursor.stream = message.stream;
    cursor.hidden = message.flags & CURSOR_FLAG_HIDDEN;
    cursor.relative = message.flags & CURSOR_FLAG_RELATIVE;
    cursor.suppressed = message.flags & CURSOR_FLAG_SUPPRESSED;

    const CachedCursor *shape = shape_of(cache, message);
    cursor.width = shape ? shape->width : message.width;
    cursor.height = shape ? shape->height : message.height;
    cursor.hot_x = shape ? shape->hot_x : message.hot_x;
    cursor.hot_y = shape ? shape->hot_y : message.hot_y;
    if (shape)
        update.image = image_of(*shape, as_png, cursor);
    cursor.size = static_cast<uint32_t>(update.image.size());
    cursor.has_image = !update.image.empty();
    return update;
}
