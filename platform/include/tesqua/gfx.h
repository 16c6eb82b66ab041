// Drawing into a window: video images and user-interface draw lists, through Direct3D 11, Direct3D 12 or Vulkan.
//
// A window's graphics belong to the thread that attached them: only that thread draws, uploads textures, presents
// and detaches. A frame is any number of TSQ_WindowDrawQuad calls, then TSQ_WindowDrawUI, then TSQ_WindowPresent.
// With an id that names no window, every function does nothing.
#pragma once

#include "tesqua/window.h"

#include <cstdint>

enum TSQ_GFX : int32_t {
    TSQ_GFX_NONE = 0,
    TSQ_GFX_OPENGL = 1,
    TSQ_GFX_VULKAN = 2,
    TSQ_GFX_D3D11 = 3,
    TSQ_GFX_D3D12 = 4,
    TSQ_GFX_METAL = 5,
};

enum TSQ_ColorFormat : uint32_t {
    TSQ_COLOR_FORMAT_NONE = 0,     // No new image: the last one is drawn again.
    TSQ_COLOR_FORMAT_BGRA = 1,     // Bytes B, G, R, A.
    TSQ_COLOR_FORMAT_RGBA = 2,     // Bytes R, G, B, A.
    TSQ_COLOR_FORMAT_BGR565 = 3,   // 16 bits, blue lowest.
    TSQ_COLOR_FORMAT_BGRA5551 = 4, // 16 bits, blue lowest.
    TSQ_COLOR_FORMAT_AYUV = 5,     // Bytes V, U, Y, A.
    TSQ_COLOR_FORMAT_Y410 = 6,     // 32 bits: ten each of U, Y and V from the lowest, then two of A.
    TSQ_COLOR_FORMAT_Y416 = 7,     // 16-bit words U, Y, V, A.
    TSQ_COLOR_FORMAT_NV12 = 8,     // A plane of Y, then one of interleaved U and V.
    TSQ_COLOR_FORMAT_I420 = 9,     // Planes of Y, U and V.
    TSQ_COLOR_FORMAT_P016 = 10,    // As NV12, with 16-bit samples.
    TSQ_COLOR_FORMAT_I420_16 = 11, // As I420, with 16-bit samples.
};

// The size of a planar format's chroma planes, whatever the format's name suggests.
enum TSQ_Chroma : uint32_t {
    TSQ_CHROMA_444 = 0,
    TSQ_CHROMA_422 = 1,
    TSQ_CHROMA_420 = 2,
};

// Clockwise.
enum TSQ_Rotation : uint32_t {
    TSQ_ROTATION_NONE = 0,
    TSQ_ROTATION_90 = 1,
    TSQ_ROTATION_180 = 2,
    TSQ_ROTATION_270 = 3,
};

// Any other value is linear.
enum TSQ_Filter : uint32_t {
    TSQ_FILTER_NEAREST = 0,
    TSQ_FILTER_LINEAR = 1,
};

enum TSQ_Effect : uint32_t {
    TSQ_EFFECT_NONE = 0,
    TSQ_EFFECT_SCANLINE = 1, // The level is the brightness of the darkened rows.
    TSQ_EFFECT_SHARPEN = 2,  // A level of 0.5 or more selects the stronger curve.
};

// One video image and how to show it. Its planes lie one after the other in one buffer.
struct TSQ_RenderDesc {
    TSQ_ColorFormat format;
    TSQ_Rotation rotation;
    TSQ_Chroma chroma;
    TSQ_Filter filter;
    TSQ_Effect effects[2];
    float levels[2];
    bool full_range;
    bool low_ten_bits; // 16-bit samples carry ten significant bits, in their low bits.
    uint8_t layer;     // 0 replaces what the window shows, 1 is blended over it.
    uint32_t pitch;    // Samples, not bytes, in a row of the first plane.
    uint32_t rows;     // Rows of the first plane.
    uint32_t crop_width;
    uint32_t crop_height;
    uint32_t view_width; // The view's size is filled in by TSQ_WindowDrawQuad.
    uint32_t view_height;
    float aspect_ratio; // 0 for that of the crop.
    float scale;        // Applied to the crop size when the result fits; 0 fills the view.
};

struct TSQ_UIVertex {
    float x, y;
    float u, v;
    uint32_t color; // Bytes R, G, B, A.
};

struct TSQ_ClipRect {
    float left, top, right, bottom;
};

struct TSQ_DrawCmd {
    TSQ_ClipRect clip;
    uint32_t texture_id; // 0 for none.
    uint32_t element_count;
    uint32_t index_offset;
    uint32_t vertex_offset;
};

// The arrays and their capacities are the producer's, here and in TSQ_DrawData.
struct TSQ_DrawList {
    TSQ_DrawCmd *commands;
    TSQ_UIVertex *vertices;
    uint16_t *indices;
    uint32_t command_count;
    uint32_t command_capacity;
    uint32_t vertex_count;
    uint32_t vertex_capacity;
    uint32_t index_count;
    uint32_t index_capacity;
};

struct TSQ_DrawData {
    float display_width; // The display's size is filled in by TSQ_WindowDrawUI.
    float display_height;
    TSQ_DrawList *lists;
    uint32_t list_count;
    uint32_t list_capacity;
    uint32_t index_total;
    uint32_t vertex_total;
    bool clear; // Fill the window with black first.
};

// Detaches the window's graphics, with all its textures, and attaches `api`. An API without a back end becomes
// Direct3D 11, as does Direct3D 12 when it fails. TSQ_GFX_NONE only detaches, which must be done before the window is
// destroyed. True when graphics are attached.
bool TSQ_WindowSetGFX(TSQ_App *app, TSQ_Window window, TSQ_GFX api, bool vsync);

// May also be called from the app's thread.
TSQ_GFX TSQ_WindowGetGFX(TSQ_App *app, TSQ_Window window);

// Draws the image centred and letterboxed. It is copied before the call returns, and may be null with
// TSQ_COLOR_FORMAT_NONE, which draws the last one again. An image whose crop is larger than its pitch or rows is
// refused, and so is drawn like that. Until a first image comes, layer 0 is black.
void TSQ_WindowDrawQuad(TSQ_App *app, TSQ_Window window, const void *image, const TSQ_RenderDesc *desc);

void TSQ_WindowDrawUI(TSQ_App *app, TSQ_Window window, const TSQ_DrawData *draw_data);

// Shows the frame and waits until the next may be drawn. Does nothing when nothing was drawn.
void TSQ_WindowPresent(TSQ_App *app, TSQ_Window window);

// Replaces the texture under `id` with a copy of `rgba` (rows without padding), or removes it when `rgba` is null.
// True when a texture now stands under the id.
bool TSQ_WindowSetUITexture(TSQ_App *app, TSQ_Window window, uint32_t id, const void *rgba, uint32_t width,
                            uint32_t height);

// Textures are lost with the graphics device; this is how their owner finds out.
bool TSQ_WindowHasUITexture(TSQ_App *app, TSQ_Window window, uint32_t id);
