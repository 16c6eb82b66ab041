#include "tesqua/image.h"
#include "tesqua/memory.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <shellapi.h>

#include <optional>
#include <vector>

namespace {

struct BitmapBits {
    LONG width;
    LONG height;
    LONG stride;
    std::vector<uint8_t> bytes;
};

std::optional<BitmapBits> read_bitmap(HBITMAP bitmap, WORD bits_per_pixel)
{
    BITMAP shape{};
    if (!bitmap || !GetObjectW(bitmap, sizeof shape, &shape) || shape.bmBitsPixel != bits_per_pixel)
        return std::nullopt;

    LONG size = shape.bmWidthBytes * shape.bmHeight;
    BitmapBits bits{shape.bmWidth, shape.bmHeight, shape.bmWidthBytes, std::vector<uint8_t>(size)};
    if (GetBitmapBits(bitmap, size, bits.bytes.data()) != size)
        return std::nullopt;
    return bits;
}

// Where the colours carry no alpha, the mask decides.
void *to_rgba(const BitmapBits &color, const BitmapBits &mask)
{
    auto *rgba = static_cast<uint8_t *>(TSQ_Alloc(color.height, color.width * 4));
    uint8_t *out = rgba;

    for (LONG y = 0; y < color.height; y++) {
        for (LONG x = 0; x < color.width; x++) {
            const uint8_t *bgra = &color.bytes[y * color.stride + x * 4];
            bool masked = mask.bytes[y * mask.stride + x / 8] & 0x80 >> x % 8;
            *out++ = bgra[2];
            *out++ = bgra[1];
            *out++ = bgra[0];
            *out++ = bgra[3] != 0 || masked ? bgra[3] : 0xFF;
        }
    }
    return rgba;
}

} // namespace

void *TSQ_GetProgramIcon(const char *path, uint32_t *width, uint32_t *height)
{
    ComScope com{COINIT_APARTMENTTHREADED};
    Unique<HICON, DestroyIcon> icon;
    ICONINFO parts{};
    if (ExtractIconExW(widen(path).c_str(), 0, icon.put(), nullptr, 1) != 1 || !GetIconInfo(icon, &parts))
        return nullptr;

    Unique<HBITMAP, DeleteObject> color_bitmap{parts.hbmColor};
    Unique<HBITMAP, DeleteObject> mask_bitmap{parts.hbmMask};
    std::optional<BitmapBits> color = read_bitmap(color_bitmap, 32);
    std::optional<BitmapBits> mask = read_bitmap(mask_bitmap, 1);
    if (!color || !mask || color->width != mask->width || color->height != mask->height)
        return nullptr;

    *width = color->width;
    *height = color->height;
    return to_rgba(*color, *mask);
}
