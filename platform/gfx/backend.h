// The three tables through which the window functions reach a graphics back end: its window context, its video
// renderer and its UI renderer. Nothing outside a back end's folder knows what the objects passed here are.
#pragma once

#include "tesqua/gfx.h"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

// Each back end derives its own records from these.
struct GfxContext {};
struct GfxRenderer {};
struct GfxUI {};
struct GfxTexture {};

// Lent by a context: its device, what commands are given to, and the frame's render target.
using GfxDevice = void *;
using GfxDeviceContext = void *;
using GfxSurface = void *;

using GfxTextureTable = std::unordered_map<uint32_t, GfxTexture *>;

struct GfxSize {
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const GfxSize &) const = default;
};

using GfxColor = std::array<float, 4>;
inline constexpr GfxColor GFX_BLACK = {0, 0, 0, 1};

struct GfxContextOps {
    GfxContext *(*create)(void *native_window, bool vsync);
    void (*destroy)(GfxContext **context);
    void (*present)(GfxContext *context);
    GfxSize (*get_size)(GfxContext *context);

    // Null from the loss of the device until it is replaced.
    GfxDevice (*get_device)(GfxContext *context);
    GfxDeviceContext (*get_device_context)(GfxContext *context);

    // Begins a frame, at the window's present size, unless one is open. Null when none can be drawn now.
    // The context must have a device.
    GfxSurface (*get_surface)(GfxContext *context);
    bool (*lock)(GfxContext *context);
    void (*unlock)(GfxContext *context);

    // Runs what the open frame has recorded so far, so that the resources it uses may be rewritten or destroyed.
    void (*flush)(GfxContext *context);

    // For a context without a device, once all that was made with the lost one is destroyed: replaces it if it can.
    void (*recover)(GfxContext *context);
};

struct GfxRendererOps {
    GfxRenderer *(*create)(GfxDevice device, uint8_t layer);
    void (*destroy)(GfxRenderer **renderer);
    bool (*render)(GfxRenderer *renderer, GfxDevice device, GfxDeviceContext context, const void *image,
                   const TSQ_RenderDesc &desc, GfxSurface surface);
    void (*clear)(GfxRenderer *renderer, GfxDevice device, GfxDeviceContext context, GfxSize size,
                  const GfxColor &color, GfxSurface surface);
};

struct GfxUIOps {
    GfxUI *(*create)(GfxDevice device);
    void (*destroy)(GfxUI **ui);
    bool (*render)(GfxUI *ui, GfxDevice device, GfxDeviceContext context, const TSQ_DrawData &data,
                   const GfxTextureTable &textures, GfxSurface surface);
    GfxTexture *(*create_texture)(GfxUI *ui, GfxDevice device, const void *rgba, GfxSize size);
    void (*destroy_texture)(GfxTexture **texture);
};

extern const GfxContextOps VULKAN_CONTEXT_OPS, D3D11_CONTEXT_OPS, D3D12_CONTEXT_OPS;
extern const GfxRendererOps VULKAN_RENDERER_OPS, D3D11_RENDERER_OPS, D3D12_RENDERER_OPS;
extern const GfxUIOps VULKAN_UI_OPS, D3D11_UI_OPS, D3D12_UI_OPS;

// Indexed by TSQ_GFX.
inline constexpr std::array<const GfxContextOps *, 5> gfx_context_table = {nullptr, nullptr, &VULKAN_CONTEXT_OPS,
                                                                           &D3D11_CONTEXT_OPS, &D3D12_CONTEXT_OPS};
inline constexpr std::array<const GfxRendererOps *, 5> gfx_renderer_table = {nullptr, nullptr, &VULKAN_RENDERER_OPS,
                                                                             &D3D11_RENDERER_OPS, &D3D12_RENDERER_OPS};
inline constexpr std::array<const GfxUIOps *, 5> gfx_ui_table = {nullptr, nullptr, &VULKAN_UI_OPS, &D3D11_UI_OPS,
                                                                 &D3D12_UI_OPS};

// The destroy slot of any record that owns its members.
template <typename Record, typename Base>
void gfx_destroy(Base **record)
{
    delete static_cast<Record *>(std::exchange(*record, nullptr));
}

// The lock slots of a context that one thread has to itself.
inline bool gfx_no_lock(GfxContext *)
{
    return true;
}

inline void gfx_no_unlock(GfxContext *) {}
