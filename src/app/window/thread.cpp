#include "app/window/thread.h"

#include "core/config.h"
#include "core/process.h"
#include "tesqua/win32.h"

namespace {

// By the value of "client_renderer".
constexpr TSQ_GFX RENDERERS[] = {TSQ_GFX_OPENGL, TSQ_GFX_METAL, TSQ_GFX_NONE,
                                 TSQ_GFX_D3D11,  TSQ_GFX_D3D12, TSQ_GFX_VULKAN};

const char *ui_clipboard_get(void *opaque)
{
    auto &thread = *static_cast<WindowThread *>(opaque);
    thread.clipboard_text.reset(TSQ_AppGetClipboard(thread.state.app));
    return thread.clipboard_text ? thread.clipboard_text.get() : "";
}

void ui_clipboard_set(void *opaque, const char *text)
{
    app_set_clipboard(static_cast<WindowThread *>(opaque)->state, text);
}

bool client_window_setup(WindowThread &thread)
{
    auto renderer = static_cast<size_t>(config_get_int(ConfigLayer::Effective, "client_renderer"));
    TSQ_GFX api = renderer < std::size(RENDERERS) ? RENDERERS[renderer] : TSQ_GFX_D3D11;
    bool vsync = config_get_bool(ConfigLayer::Effective, "client_vsync");
    if (!TSQ_WindowSetGFX(thread.state.app, thread.index, api, vsync)) {
        TSQ_MessageBox("Graphics Failure",
                       "Morvek could not initialize window graphics.\nPlease contact us if this problem persists.");
        return false;
    }

    thread.glue.reset(ui_glue_create({ui_clipboard_get, ui_clipboard_set, &thread}));
    thread.ui.reset(ui_state_create(thread.state.web_ui != nullptr));
    ui_startup_pickup(*thread.ui, ui_context_build(thread));
    return true;
}

bool client_window_loop(void *opaque)
{
    auto &thread = *static_cast<WindowThread *>(opaque);
    client_window_frame(thread);
    return thread.window.running && !thread.state.ending();
}

void client_window_teardown(WindowThread &thread)
{
    thread.ui.reset();
    thread.glue.reset();
    thread.window.ui_active = false;
    TSQ_WindowSetGFX(thread.state.app, thread.index, TSQ_GFX_NONE, false);
}

} // namespace

void client_window_thread(AppState &state, uint8_t index)
{
    AsConsoleUser user{false};
    ComScope com{COINIT_APARTMENTTHREADED};

    WindowThread thread{state, index};
    if (client_window_setup(thread))
        TSQ_RunWhile(client_window_loop, &thread);
    client_window_teardown(thread);
    thread.window.running = false;
}
