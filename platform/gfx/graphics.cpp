#include "gfx/graphics.h"

#include "gfx/video.h"
#include "tesqua/own.h"
#include "window/record.h"

#include <memory>

namespace {

WindowGraphics *attached_gfx(TSQ_App *app, TSQ_Window window)
{
    const app_window *record = app_get_window(app, window);
    return record ? record->graphics : nullptr;
}

const GfxContextOps &context_ops(const WindowGraphics &gfx)
{
    return *gfx_context_table[gfx.api];
}

const GfxRendererOps &renderer_ops(const WindowGraphics &gfx)
{
    return *gfx_renderer_table[gfx.api];
}

const GfxUIOps &ui_ops(const WindowGraphics &gfx)
{
    return *gfx_ui_table[gfx.api];
}

// A renderer has one set of buffers and textures, which its recorded commands read only when they run. Before it is
// used a second time in one frame, they must have.
void flush(WindowGraphics &gfx)
{
    context_ops(gfx).flush(gfx.context);
    gfx.pending = {};
}

void change_device(WindowGraphics &gfx, GfxDevice device)
{
    if (device == gfx.device)
        return;

    for (GfxRenderer *&renderer : gfx.renderers)
        renderer_ops(gfx).destroy(&renderer);
    for (auto &[id, texture] : gfx.textures)
        ui_ops(gfx).destroy_texture(&texture);
    gfx.textures.clear();
    ui_ops(gfx).destroy(&gfx.ui);
    gfx.pending = {};
    gfx.device = device;
}

// Drops what was made for a device that the context no longer has, which lets it make another. False when it has none.
bool follow_device(WindowGraphics &gfx)
{
    const GfxContextOps &context = context_ops(gfx);
    change_device(gfx, context.get_device(gfx.context));
    if (!gfx.device) {
        context.recover(gfx.context);
        gfx.device = context.get_device(gfx.context);
    }
    return gfx.device != nullptr;
}

GfxRenderer *get_renderer(WindowGraphics &gfx, uint8_t layer)
{
    if (layer >= WindowGraphics::LAYERS || !follow_device(gfx))
        return nullptr;
    if (!gfx.renderers[layer])
        gfx.renderers[layer] = renderer_ops(gfx).create(gfx.device, layer);
    return gfx.renderers[layer];
}

GfxUI *get_ui(WindowGraphics &gfx)
{
    if (!follow_device(gfx))
        return nullptr;
    if (!gfx.ui)
        gfx.ui = ui_ops(gfx).create(gfx.device);
    return gfx.ui;
}

GfxSurface get_surface(WindowGraphics &gfx)
{
    return follow_device(gfx) ? context_ops(gfx).get_surface(gfx.context) : nullptr;
}

void detach(app_window &record)
{
    const std::unique_ptr<WindowGraphics> gfx{std::exchange(record.graphics, nullptr)};
    if (!gfx)
        return;

    flush(*gfx);
    change_device(*gfx, nullptr);
    context_ops(*gfx).destroy(&gfx->context);
    record.graphics_api = TSQ_GFX_NONE;
}

bool attach(app_window &record, TSQ_GFX api, bool vsync)
{
    GfxContext *context = gfx_context_table[api]->create(record.hwnd, vsync);
    if (!context)
        return false;

    record.graphics = new WindowGraphics{.api = api, .context = context};
    record.graphics_api = api;
    return true;
}

bool has_backend(TSQ_GFX api)
{
    const auto row = static_cast<size_t>(api);
    return row < gfx_context_table.size() && gfx_context_table[row];
}

} // namespace

bool TSQ_WindowSetGFX(TSQ_App *app, TSQ_Window window, TSQ_GFX api, bool vsync)
{
    app_window *record = app_get_window(app, window);
    if (!record)
        return false;

    detach(*record);
    if (api == TSQ_GFX_NONE)
        return false;
    if (attach(*record, has_backend(api) ? api : TSQ_GFX_D3D11, vsync))
        return true;
    return api == TSQ_GFX_D3D12 && attach(*record, TSQ_GFX_D3D11, vsync);
}

TSQ_GFX TSQ_WindowGetGFX(TSQ_App *app, TSQ_Window window)
{
    const app_window *record = app_get_window(app, window);
    return record ? static_cast<TSQ_GFX>(record->graphics_api.load()) : TSQ_GFX_NONE;
}

void TSQ_WindowDrawQuad(TSQ_App *app, TSQ_Window window, const void *image, const TSQ_RenderDesc *desc)
{
    WindowGraphics *gfx = attached_gfx(app, window);
    if (!gfx || desc->layer >= WindowGraphics::LAYERS)
        return;
    if (gfx->pending.layers[desc->layer])
        flush(*gfx);

    // Checked before the frame is opened: a refused image leaves the last one on the screen.
    TSQ_RenderDesc sized = *desc;
    if (!video_planes(image, sized)) {
        sized.format = TSQ_COLOR_FORMAT_NONE;
        image = nullptr;
    }

    const GfxContextOps &context = context_ops(*gfx);
    GfxSurface surface = get_surface(*gfx);
    if (!surface || !context.lock(gfx->context))
        return;
    const ScopeExit unlock{[&] { context.unlock(gfx->context); }};

    GfxRenderer *renderer = get_renderer(*gfx, desc->layer);
    if (!renderer)
        return;

    const GfxSize size = context.get_size(gfx->context);
    sized.view_width = size.width;
    sized.view_height = size.height;
    renderer_ops(*gfx).render(renderer, gfx->device, context.get_device_context(gfx->context), image, sized, surface);
    gfx->pending.layers[desc->layer] = true;
}

void TSQ_WindowDrawUI(TSQ_App *app, TSQ_Window window, const TSQ_DrawData *draw_data)
{
    WindowGraphics *gfx = attached_gfx(app, window);
    if (!gfx)
        return;
    if (gfx->pending.ui)
        flush(*gfx);

    const GfxContextOps &context = context_ops(*gfx);
    GfxSurface surface = get_surface(*gfx);
    if (!surface || !context.lock(gfx->context))
        return;
    const ScopeExit unlock{[&] { context.unlock(gfx->context); }};

    GfxUI *ui = get_ui(*gfx);
    if (!ui)
        return;

    const GfxSize size = context.get_size(gfx->context);
    TSQ_DrawData sized = *draw_data;
    sized.display_width = static_cast<float>(size.width);
    sized.display_height = static_cast<float>(size.height);
    ui_ops(*gfx).render(ui, gfx->device, context.get_device_context(gfx->context), sized, gfx->textures, surface);
    gfx->pending.ui = true;
}

void TSQ_WindowPresent(TSQ_App *app, TSQ_Window window)
{
    WindowGraphics *gfx = attached_gfx(app, window);
    if (!gfx)
        return;

    context_ops(*gfx).present(gfx->context);
    gfx->pending = {};
}

bool TSQ_WindowSetUITexture(TSQ_App *app, TSQ_Window window, uint32_t id, const void *rgba, uint32_t width,
                            uint32_t height)
{
    WindowGraphics *gfx = attached_gfx(app, window);
    if (!gfx || !context_ops(*gfx).lock(gfx->context))
        return false;
    const ScopeExit unlock{[&] { context_ops(*gfx).unlock(gfx->context); }};

    if (gfx->pending.ui)
        flush(*gfx);
    GfxUI *ui = get_ui(*gfx);
    if (!ui)
        return false;

    if (auto old = gfx->textures.extract(id))
        ui_ops(*gfx).destroy_texture(&old.mapped());

    GfxTexture *texture = rgba ? ui_ops(*gfx).create_texture(ui, gfx->device, rgba, {width, height}) : nullptr;
    if (texture)
        gfx->textures.emplace(id, texture);
    return texture != nullptr;
}

bool TSQ_WindowHasUITexture(TSQ_App *app, TSQ_Window window, uint32_t id)
{
    WindowGraphics *gfx = attached_gfx(app, window);
    if (!gfx || !context_ops(*gfx).lock(gfx->context))
        return false;
    const ScopeExit unlock{[&] { context_ops(*gfx).unlock(gfx->context); }};

    return follow_device(*gfx) && gfx->textures.contains(id);
}
