// The graphics that hang on a window's record while an API is attached. Only the thread that attached it touches them.
#pragma once

#include "gfx/backend.h"

struct WindowGraphics {
    static constexpr size_t LAYERS = 2;

    TSQ_GFX api = TSQ_GFX_NONE;
    GfxContext *context = nullptr;

    // The device for which the renderers and textures were made.
    GfxDevice device = nullptr;
    std::array<GfxRenderer *, LAYERS> renderers = {};
    GfxUI *ui = nullptr;
    GfxTextureTable textures;

    // Which renderers have commands in the open frame that have not run yet.
    struct {
        std::array<bool, LAYERS> layers = {};
        bool ui = false;
    } pending;
};
