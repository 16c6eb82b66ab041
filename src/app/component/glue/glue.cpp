#include "app/component/glue/glue.h"

#include "app/component/current.h"
#include "app/component/root.h"
#include "app/component/state.h"
#include "tesqua/thread.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Dear ImGui wants time to move.
constexpr double LEAST_FRAME_SECONDS = 1e-6;

StaticLock imgui_lock;

UiGlue *current;

// The one way to a window's Dear ImGui context.
class Turn {
public:
    explicit Turn(const UiGlue &glue) { ImGui::SetCurrentContext(glue.imgui); }
    ~Turn()
    {
        current = nullptr;
        ImGui::SetCurrentContext(nullptr);
    }

private:
    std::lock_guard<StaticLock> lock_{imgui_lock};
};

void *imgui_allocate(size_t size, void *)
{
    return std::malloc(size);
}

// A buffer that Dear ImGui has outgrown may hold the start of a password.
void imgui_release(void *block, void *)
{
    if (block)
        TSQ_SecureZero(block, _msize(block));
    std::free(block);
}

bool upload_fonts(UiGlue &glue, TSQ_App *app, TSQ_Window window)
{
    uint8_t *pixels = nullptr;
    int width = 0, height = 0;
    Turn turn{glue};
    ImFontAtlas &atlas = *ImGui::GetIO().Fonts;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    bool uploaded = TSQ_WindowSetUITexture(app, window, FONT_TEXTURE_ID, pixels, width, height);
    atlas.ClearTexData();
    return uploaded;
}

} // namespace

UiGlue &current_glue()
{
    return *current;
}

UiGlue *ui_glue_create(const UiClipboard &clipboard)
{
    auto *glue = new UiGlue;
    Turn turn{*glue};
    ImGui::SetAllocatorFunctions(imgui_allocate, imgui_release);
    glue->imgui = ImGui::CreateContext();

    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = io.LogFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.GetClipboardTextFn = clipboard.get;
    io.SetClipboardTextFn = clipboard.set;
    io.ClipboardUserData = clipboard.opaque;
    imgui_input_setup(io);
    return glue;
}

void ui_glue_destroy(UiGlue **glue)
{
    std::unique_ptr<UiGlue> owned{std::exchange(*glue, nullptr)};
    if (!owned)
        return;
    Turn turn{*owned};
    ImGui::DestroyContext(owned->imgui);
}

void ui_glue_build_fonts(UiGlue &glue, float scale)
{
    Turn turn{glue};
    ImFontAtlas &atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    ui_font_atlas_build(glue.fonts, scale);
    atlas.Build();
    atlas.ClearInputData();
    atlas.SetTexID(imgui_texture(FONT_TEXTURE_ID));
    glue.scale = scale;
}

bool ui_textures_update(UiGlue &glue, TSQ_App *app, TSQ_Window window, float scale)
{
    // A graphics device that is lost takes all textures with it.
    bool lost = !TSQ_WindowHasUITexture(app, window, FONT_TEXTURE_ID);
    if (lost)
        glue.images.entries.clear();

    bool uploaded = false;
    if (lost || scale != glue.scale) {
        ui_glue_build_fonts(glue, scale);
        uploaded = upload_fonts(glue, app, window);
    }
    return image_cache_update(glue.images, app, window) || uploaded;
}

UiFrame imgui_frame(UiGlue &glue, uint32_t width, uint32_t height, UiState &state, const UiContext &context)
{
    Turn turn{glue};
    current = &glue;
    glue.overlay = {};

    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = {static_cast<float>(width), static_cast<float>(height)};
    TSQ_Time now = TSQ_GetTime();
    if (TSQ_Time last = std::exchange(glue.last_frame, now))
        io.DeltaTime = static_cast<float>(std::max(LEAST_FRAME_SECONDS, TSQ_TimeDiff(last, now) / 1000));
    imgui_input_begin(glue, io);
    ui_theme_apply();

    ImGui::NewFrame();
    bool active = ui_root(state, context);
    ImGui::Render();

    imgui_input_end(glue);
    bool changed = ui_draw_data_convert(glue.draw_data, *ImGui::GetDrawData());
    return {.draw_data = &glue.draw_data.data,
            .changed = changed,
            .active = active,
            .input_waiting = !glue.waiting.empty(),
            .overlay = glue.overlay};
}

void ui_claim_rect(ImVec2 position, ImVec2 size)
{
    UiRects &overlay = current_glue().overlay;
    auto whole = [](float value) { return static_cast<int32_t>(value); };
    if (overlay.count < std::size(overlay.rects))
        overlay.rects[overlay.count++] = {whole(position.x), whole(position.y), whole(size.x), whole(size.y)};
}

bool ui_point_in_rects(int32_t x, int32_t y, const UiRects &rects)
{
    return std::any_of(rects.rects, rects.rects + rects.count, [&](const UiRect &rect) {
        return x >= rect.x && x <= rect.x + rect.w && y >= rect.y && y <= rect.y + rect.h;
    });
}
