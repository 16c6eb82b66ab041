// The look of the cursor over the app's windows.

#include "app/object.h"
#include "tesqua/image.h"

#include <vector>

namespace {

using UniqueBitmap = Unique<HBITMAP, DeleteObject>;

BITMAPV5HEADER top_down_bgra(LONG width, LONG height)
{
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = width;
    header.bV5Height = -height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    return header;
}

void app_set_rgba_cursor(TSQ_App *app, const uint8_t *rgba, uint32_t width, uint32_t height, uint32_t hot_x,
                         uint32_t hot_y)
{
    const HDC screen = GetDC(nullptr);
    if (!screen)
        return TSQ_Log(__func__, "'GetDC' failed");
    const ScopeExit release_screen{[screen] { ReleaseDC(nullptr, screen); }};

    const BITMAPV5HEADER header = top_down_bgra(width, height);
    void *bits = nullptr;
    const UniqueBitmap color{
        CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO *>(&header), DIB_RGB_COLORS, &bits, nullptr, 0)};
    if (!color)
        return TSQ_Log(__func__, "'CreateDIBSection' failed to create color bitmap");

    // The alpha channel gives the shape, so the mask hides nothing of the screen.
    const std::vector<uint16_t> mask_words(size_t{(width + 15) / 16} * height, 0xFFFF);
    const UniqueBitmap mask{CreateBitmap(width, height, 1, 1, mask_words.data())};
    if (!mask)
        return TSQ_Log(__func__, "'CreateBitmap' failed to create mask bitmap");

    auto *pixels = static_cast<RGBQUAD *>(bits);
    for (size_t i = 0; i < size_t{width} * height; i++, rgba += 4)
        pixels[i] = {rgba[2], rgba[1], rgba[0], rgba[3]};

    ICONINFO cursor{FALSE, hot_x, hot_y, mask, color};
    app->custom_cursor.reset(CreateIconIndirect(&cursor));
    if (!app->custom_cursor)
        log_last_error("CreateIconIndirect");
}

HCURSOR visible_cursor(const TSQ_App &app)
{
    switch (app.input.cursor.load()) {
    case TSQ_CURSOR_ARROW:
        return LoadCursor(nullptr, IDC_ARROW);
    case TSQ_CURSOR_HAND:
        return LoadCursor(nullptr, IDC_HAND);
    case TSQ_CURSOR_IBEAM:
        return LoadCursor(nullptr, IDC_IBEAM);
    default:
        return app.custom_cursor ? app.custom_cursor.get() : LoadCursor(nullptr, IDC_ARROW);
    }
}

} // namespace

void app_apply_cursor(TSQ_App *app, bool active)
{
    const InputState &input = app->input;
    const bool hidden = input.cursor_hidden || (input.relative_mouse && input.mode == TSQ_INPUT_MODE_NORMAL);
    const HCURSOR cursor = active && hidden ? nullptr : visible_cursor(*app);
    if (GetCursor() != cursor)
        SetCursor(cursor);
}

void TSQ_AppSetCursor(TSQ_App *app, TSQ_Cursor kind)
{
    app->input.set(app->input.cursor, kind);
}

void TSQ_AppShowCursor(TSQ_App *app, bool show)
{
    app->input.set(app->input.cursor_hidden, !show);
}

void TSQ_AppSetCursorImage(TSQ_App *app, const void *image, size_t size, uint32_t hot_x, uint32_t hot_y)
{
    uint32_t width = 0;
    uint32_t height = 0;
    const Heap<uint8_t> rgba{
        static_cast<uint8_t *>(image ? TSQ_DecompressImage(image, size, &width, &height) : nullptr)};

    const UniqueIcon previous = std::move(app->custom_cursor);
    if (rgba && width && height)
        app_set_rgba_cursor(app, rgba, width, height, hot_x, hot_y);

    // A cursor that is on the screen cannot be destroyed.
    if (previous && GetCursor() == previous)
        app_apply_cursor(app, TSQ_AppIsActive(app));
    if (previous || app->custom_cursor)
        app->input.version++;
}
