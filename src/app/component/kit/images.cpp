#include "app/component/kit/images.h"

#include "app/component/current.h"
#include "app/component/glue/glue.h"
#include "app/component/kit/layout.h"
#include "core/api_reply.h"
#include "core/proxy.h"
#include "embedded/artwork.h"
#include "operator.h"
#include "tesqua/image.h"
#include "tesqua/text.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t FETCH_TIMEOUT_MS = 10'000;
constexpr double KEEP_LOADED_MS = 86'400'000;
constexpr double KEEP_UNLOADED_MS = 1'000;

// A long list of avatars must leave room in the HTTP pool for the backend's requests. The others wait their turn.
constexpr ptrdiff_t MAX_FETCHES = 16;

constexpr float WORDMARK_ASPECT = 0.2423f;

// The entry under the key. `load` fills one that is new.
template <typename Load>
ImageEntry &use_entry(const std::string &key, Load load)
{
    ImageCache &cache = current_glue().images;
    auto [place, is_new] = cache.entries.try_emplace(key);
    ImageEntry &entry = place->second;
    entry.last_use = TSQ_GetTime();
    if (is_new) {
        entry.texture_id = cache.next_id++;
        load(entry);
        entry.loaded = entry.pixels != nullptr;
    }
    return entry;
}

ImTextureID texture_of(const ImageEntry &entry)
{
    return entry.loaded ? imgui_texture(entry.texture_id) : nullptr;
}

void poll_fetch(ImageEntry &entry)
{
    void *pixels = nullptr;
    size_t size = 0;
    uint16_t status = 0;
    TSQ_Async state = TSQ_HttpAsyncPoll(entry.request, &pixels, &size, &status);
    if (state == TSQ_Async::Pending)
        return;

    entry.width = size & 0xFFFF;
    entry.height = size >> 16 & 0xFFFF;
    entry.loaded = state == TSQ_Async::Done && status == HTTP_OK && pixels && entry.width && entry.height;
    if (entry.loaded)
        entry.pixels.reset(TSQ_Dup(pixels, size_t{entry.width} * entry.height * 4));
    entry.request.reset();
}

ImageEntry &embedded_entry(std::span<const uint8_t> file)
{
    return use_entry(format_text("static-%p", file.data()), [&](ImageEntry &entry) {
        entry.pixels.reset(TSQ_DecompressImage(file.data(), file.size(), &entry.width, &entry.height));
    });
}

} // namespace

bool image_cache_update(ImageCache &cache, TSQ_App *app, TSQ_Window window)
{
    bool uploaded = false;
    for (auto &[key, entry] : cache.entries) {
        if (entry.request)
            poll_fetch(entry);
        if (Heap<void> pixels = std::move(entry.pixels))
            uploaded |= TSQ_WindowSetUITexture(app, window, entry.texture_id, pixels, entry.width, entry.height);
    }

    std::erase_if(cache.entries, [&](const auto &item) {
        const ImageEntry &entry = item.second;
        bool expired = ms_since(entry.last_use) > (entry.loaded ? KEEP_LOADED_MS : KEEP_UNLOADED_MS);
        if (expired && entry.loaded)
            TSQ_WindowSetUITexture(app, window, entry.texture_id, nullptr, 0, 0);
        return expired;
    });
    return uploaded;
}

ImTextureID ui_image_fetch(const std::string &url)
{
    const auto &entries = current_glue().images.entries;
    auto fetching = [](const auto &item) { return item.second.request != 0; };
    if (!entries.contains(url) && std::ranges::count_if(entries, fetching) >= MAX_FETCHES)
        return nullptr;

    return texture_of(use_entry(url, [&](ImageEntry &entry) {
        TSQ_HttpAsyncRequest(entry.request.put(), url.c_str(), "GET", api_user_agent().c_str(), nullptr, 0, proxy_url(),
                             FETCH_TIMEOUT_MS, true);
    }));
}

ImTextureID ui_image_get(std::span<const uint8_t> file)
{
    return texture_of(embedded_entry(file));
}

ImTextureID ui_image_program_icon(const std::string &path)
{
    ImTextureID icon = texture_of(use_entry(path, [&](ImageEntry &entry) {
        entry.pixels.reset(TSQ_GetProgramIcon(path.c_str(), &entry.width, &entry.height));
    }));
    return icon ? icon : ui_image_get(ARTWORK_PROGRAM);
}

ImTextureID ui_image_avatar(uint32_t user_id, float size)
{
    ImTextureID avatar = nullptr;
    if (user_id != 0)
        avatar = ui_image_fetch(format_text("https://" MORVEK_AVATAR_HOST "/cdn-cgi/image/"
                                            "w=%ld,h=%ld,fit=crop,background=white,q=90,f=jpeg/avatars/%u/avatar",
                                            std::lround(size), std::lround(size), user_id));
    return avatar ? avatar : ui_image_get(ARTWORK_DEFAULT_AVATAR);
}

void ui_image(ImTextureID texture, ImVec2 size, float rounding)
{
    ImGui::Dummy(size);
    if (texture && ImGui::IsItemVisible())
        ImGui::GetWindowDrawList()->AddImageRounded(texture, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), {0, 0},
                                                    {1, 1}, IM_COL32_WHITE, rounding);
}

void ui_avatar(uint32_t user_id, float size, bool round)
{
    bool visible = ImGui::IsRectVisible({size, size});
    ui_image(visible ? ui_image_avatar(user_id, size) : nullptr, {size, size}, round ? size / 2 : px(4));
}

void ui_image_cover(std::span<const uint8_t> file)
{
    const ImageEntry &entry = embedded_entry(file);
    if (!entry.loaded)
        return;

    ImVec2 corner = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    float zoom = std::max(size.x / entry.width, size.y / entry.height);
    ImVec2 cut{(1 - size.x / (entry.width * zoom)) / 2, (1 - size.y / (entry.height * zoom)) / 2};
    ImGui::GetWindowDrawList()->AddImage(texture_of(entry), corner, {corner.x + size.x, corner.y + size.y}, cut,
                                         {1 - cut.x, 1 - cut.y});
}

ImVec2 ui_logo_size()
{
    return ui_compact() ? px(240, 240 * WORDMARK_ASPECT) : px(181, 142);
}

void ui_logo()
{
    ui_align_center(ui_logo_size().x);
    ui_image(ui_image_get(ui_compact() ? ARTWORK_WORDMARK : ARTWORK_LOGO), ui_logo_size());
}
