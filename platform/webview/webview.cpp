// The runtime creates a view in two asynchronous steps and may call back after the view was destroyed. So its handlers
// are objects of their own that refer to the record weakly.

#include "webview/webview.h"

#include "app/object.h"
#include "tesqua/text.h"
#include "tesqua/webview.h"
#include "webview/bridge_script.h"
#include "webview/runtime.h"

#include <vector>

struct TSQ_WebView {
    app_window &window;
    bool debug;
    bool creating = true;

    ComPtr<ICoreWebView2Controller2> controller{};
    ComPtr<ICoreWebView2> core{};
    std::optional<std::wstring> pending_source{};
    bool pending_is_url = false;

    // Under the app's web view lock. Texts may carry the user's session.
    bool ready = false;
    std::vector<Secret> outbox{};
};

namespace {

constexpr char DEFAULT_DATA_FOLDER[] = "webview-data";
constexpr size_t MAX_TEXTS_BEFORE_READY = 50;

// A callback into the runtime that finds its record first, and is skipped when that is gone.
template <typename Interface, typename First, typename Second,
          HRESULT (*on_event)(const std::shared_ptr<TSQ_WebView> &, First, Second)>
class Handler : public ComObject<Interface> {
public:
    static ComPtr<Interface> make(const std::shared_ptr<TSQ_WebView> &view)
    {
        auto *handler = new Handler;
        handler->view_ = view;
        return ComPtr<Interface>{handler};
    }

    STDMETHODIMP Invoke(First first, Second second) override
    {
        const std::shared_ptr<TSQ_WebView> view = view_.lock();
        return view ? on_event(view, first, second) : S_OK;
    }

private:
    std::weak_ptr<TSQ_WebView> view_;
};

std::shared_ptr<TSQ_WebView> find_view(TSQ_App *app, TSQ_Window id)
{
    const app_window *window = app_get_window(app, id);
    return window ? window->webview : nullptr;
}

void fit_to_window(const TSQ_WebView &view)
{
    RECT client{};
    GetClientRect(view.window.hwnd, &client);
    view.controller->put_Bounds(client);
}

void navigate_when_possible(TSQ_WebView &view)
{
    if (!view.core || !view.pending_source)
        return;
    const std::wstring source = *std::exchange(view.pending_source, std::nullopt);
    if (view.pending_is_url)
        view.core->Navigate(source.c_str());
    else
        view.core->NavigateToString(source.c_str());
}

// Empty when the runtime does not tell.
std::string message_source(ICoreWebView2WebMessageReceivedEventArgs *args)
{
    CoTaskPtr<wchar_t> source;
    return SUCCEEDED(args->get_Source(source.put())) && source ? narrow(source.get()) : "";
}

HRESULT on_message(const std::shared_ptr<TSQ_WebView> &view, ICoreWebView2 *,
                   ICoreWebView2WebMessageReceivedEventArgs *args)
{
    CoTaskPtr<wchar_t> wide;
    if (const HRESULT result = args->TryGetWebMessageAsString(wide.put()); FAILED(result))
        return result;
    const Secret message = narrow(wide.get());
    TSQ_SecureZero(wide, std::wcslen(wide) * sizeof(wchar_t));
    const std::string source = message_source(args);

    app_window &window = view->window;
    TSQ_Event event{};
    event.window = window.id;
    if (message.view().starts_with(BRIDGE_READY)) {
        {
            const std::lock_guard lock{window.app->webview_lock};
            view->ready = true;
        }
        webview_flush(window);
        event.type = TSQ_EVENT_WEBVIEW_READY;
    } else if (message.view().starts_with(BRIDGE_TEXT)) {
        event.type = TSQ_EVENT_WEBVIEW_TEXT;
        event.webview = {message.c_str() + 1, source.c_str()};
    }
    if (event.type != TSQ_EVENT_NONE)
        app_deliver(window.app, event);
    return S_OK;
}

using MessageHandler = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2 *,
                               ICoreWebView2WebMessageReceivedEventArgs *, on_message>;

void apply_settings(const TSQ_WebView &view)
{
    ComPtr<ICoreWebView2Settings> settings;
    if (!succeeded(view.core->get_Settings(settings.put()), "ICoreWebView2_get_Settings"))
        return;
    settings->put_AreDevToolsEnabled(view.debug);
    settings->put_AreDefaultContextMenusEnabled(view.debug);
    settings->put_IsZoomControlEnabled(FALSE);
}

HRESULT on_controller(const std::shared_ptr<TSQ_WebView> &view, HRESULT status, ICoreWebView2Controller *controller)
{
    view->creating = false;
    if (!succeeded(status, "ICoreWebView2Environment_CreateCoreWebView2Controller") || !controller)
        return S_OK;
    if (const HRESULT result = controller->QueryInterface(COM_OUT(view->controller)); FAILED(result))
        return result;

    view->controller->put_IsVisible(FALSE);
    if (const HRESULT result = view->controller->get_CoreWebView2(view->core.put()); FAILED(result))
        return result;
    view->controller->put_DefaultBackgroundColor({});
    fit_to_window(*view);
    apply_settings(*view);

    EventRegistrationToken token{};
    view->core->add_WebMessageReceived(MessageHandler::make(view), &token);
    view->core->AddScriptToExecuteOnDocumentCreated(BRIDGE_SCRIPT, nullptr);
    navigate_when_possible(*view);
    return S_OK;
}

using ControllerHandler = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                  ICoreWebView2Controller *, on_controller>;

HRESULT on_environment(const std::shared_ptr<TSQ_WebView> &view, HRESULT status, ICoreWebView2Environment *environment)
{
    if (!succeeded(status, "CreateWebViewEnvironmentWithOptionsInternal") || !environment ||
        FAILED(environment->CreateCoreWebView2Controller(view->window.hwnd, ControllerHandler::make(view))))
        view->creating = false;
    return S_OK;
}

using EnvironmentHandler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                   ICoreWebView2Environment *, on_environment>;

// The runtime still holds a handler, whose code must be there whenever it is called.
void pin_own_module()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN, BRIDGE_SCRIPT, &module);
}

std::shared_ptr<TSQ_WebView> exchange_view(app_window &window, std::shared_ptr<TSQ_WebView> view)
{
    const std::lock_guard lock{window.app->webview_lock};
    return std::exchange(window.webview, std::move(view));
}

std::vector<Secret> take_outbox(TSQ_WebView &view)
{
    const std::lock_guard lock{view.window.app->webview_lock};
    return view.ready ? std::exchange(view.outbox, {}) : std::vector<Secret>{};
}

// Tells whether the page is there to take the text.
bool queue_text(app_window &window, const char *text)
{
    const std::lock_guard lock{window.app->webview_lock};
    TSQ_WebView *view = window.webview.get();
    if (view && (view->ready || view->outbox.size() < MAX_TEXTS_BEFORE_READY))
        view->outbox.emplace_back(text);
    return view && view->ready;
}

} // namespace

bool TSQ_WindowCreateWebView(TSQ_App *app, TSQ_Window id, const char *dir, bool debug)
{
    app_window *window = app_get_window(app, id);
    if (!window || window->webview)
        return false;

    const auto view = std::make_shared<TSQ_WebView>(*window, debug);
    if (!webview_start_runtime(dir ? dir : DEFAULT_DATA_FOLDER, EnvironmentHandler::make(view)))
        return false;
    exchange_view(*window, view);
    return true;
}

void TSQ_WindowDestroyWebView(TSQ_App *app, TSQ_Window id)
{
    app_window *window = app_get_window(app, id);
    const std::shared_ptr<TSQ_WebView> view = window ? exchange_view(*window, nullptr) : nullptr;
    if (view && view->controller)
        view->controller->Close();
    if (view && view->creating)
        pin_own_module();
}

void TSQ_WebViewNavigate(TSQ_App *app, TSQ_Window id, const char *source, bool url)
{
    if (const auto view = find_view(app, id)) {
        view->pending_source = widen(source);
        view->pending_is_url = url;
        navigate_when_possible(*view);
    }
}

void TSQ_WebViewSendText(TSQ_App *app, TSQ_Window id, const char *text)
{
    app_window *window = app_get_window(app, id);
    if (!window || !queue_text(*window, text))
        return;

    const HWND hwnd = window->hwnd;
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
        webview_flush(*window);
    else
        PostMessageW(hwnd, WEBVIEW_FLUSH_MESSAGE, 0, 0);
}

void TSQ_WebViewShow(TSQ_App *app, TSQ_Window id, bool show)
{
    const auto view = find_view(app, id);
    if (!view || !view->controller)
        return;
    view->controller->put_IsVisible(show);
    if (show)
        view->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void webview_flush(app_window &window)
{
    const std::shared_ptr<TSQ_WebView> view = window.webview;
    if (!view)
        return;
    for (const Secret &text : take_outbox(*view)) {
        std::wstring wide = widen(text.view());
        view->core->PostWebMessageAsString(wide.c_str());
        TSQ_SecureZero(wide.data(), wide.size() * sizeof(wchar_t));
    }
}

void webview_event(app_window &window, const TSQ_Event &event)
{
    if (event.type == TSQ_EVENT_SIZE && window.webview && window.webview->controller)
        fit_to_window(*window.webview);
}
