// A window's pictures. The cache turns an address or an embedded file into a texture, and forgets what is no longer
// drawn. The artwork is in "embedded/artwork.h".
#pragma once

#include "tesqua/gfx.h"
#include "tesqua/http.h"
#include "tesqua/memory.h"
#include "tesqua/time.h"

#include <imgui.h>

#include <span>
#include <string>
#include <unordered_map>

struct ImageEntry {
    uint32_t texture_id = 0;
    HttpJob request;
    bool loaded = false; // Else it has failed, unless the request still runs.
    uint32_t width = 0;
    uint32_t height = 0;
    Heap<void> pixels; // Until they are uploaded.
    TSQ_Time last_use = 0;
};

struct ImageCache {
    uint32_t next_id = 1;
    std::unordered_map<std::string, ImageEntry> entries;
};

// Between frames: uploads new pixels and removes what has expired. True when anything was uploaded.
bool image_cache_update(ImageCache &cache, TSQ_App *app, TSQ_Window window);

// The rest needs a frame.

// Null while the picture loads, and when it failed.
ImTextureID ui_image_fetch(const std::string &url);

ImTextureID ui_image_get(std::span<const uint8_t> file);

// A stand-in picture where the program has no icon.
ImTextureID ui_image_program_icon(const std::string &path);

// The default picture for user 0, and until the user's own has arrived.
ImTextureID ui_image_avatar(uint32_t user_id, float size);

// These make an item.
void ui_image(ImTextureID texture, ImVec2 size, float rounding = 0);
void ui_avatar(uint32_t user_id, float size, bool round = true);

// Fills the current window with the middle of an embedded picture.
void ui_image_cover(std::span<const uint8_t> file);

// The product's logo, or in the compact layout its wordmark, centred in the window.
ImVec2 ui_logo_size();
void ui_logo();
