// The binary interface of the WebView2 runtime, as far as the web view host uses it.
//
// Methods that we never call are declared only to keep the places of those after them; an interface that the runtime
// implements ends with the last method that we call.
#pragma once

#include <windows.h>
#include <eventtoken.h>
#include <unknwn.h>

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

struct COREWEBVIEW2_COLOR {
    BYTE A, R, G, B;
};

enum COREWEBVIEW2_MOVE_FOCUS_REASON {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
};

#define WEBVIEW2_PROPERTY(name, Out, In)                                                                               \
    virtual HRESULT STDMETHODCALLTYPE get_##name(Out *value) = 0;                                                      \
    virtual HRESULT STDMETHODCALLTYPE put_##name(In value) = 0

#define WEBVIEW2_EVENT(name, Handler)                                                                                  \
    virtual HRESULT STDMETHODCALLTYPE add_##name(Handler *handler, EventRegistrationToken *token) = 0;                 \
    virtual HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) = 0

// Texts that a getter hands out are the caller's, for CoTaskMemFree.

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    STDMETHOD(get_Source)(LPWSTR *source) = 0;
    STDMETHOD(get_WebMessageAsJson)(LPWSTR *json) = 0;
    STDMETHOD(TryGetWebMessageAsString)(LPWSTR *text) = 0;
};

// Implemented by the host.

struct ICoreWebView2EnvironmentOptions : IUnknown {
    WEBVIEW2_PROPERTY(AdditionalBrowserArguments, LPWSTR, LPCWSTR);
    WEBVIEW2_PROPERTY(Language, LPWSTR, LPCWSTR);
    WEBVIEW2_PROPERTY(TargetCompatibleBrowserVersion, LPWSTR, LPCWSTR);
    WEBVIEW2_PROPERTY(AllowSingleSignOnUsingOSPrimaryAccount, BOOL, BOOL);
};

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    STDMETHOD(Invoke)(HRESULT status, ICoreWebView2Environment *environment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    STDMETHOD(Invoke)(HRESULT status, ICoreWebView2Controller *controller) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    STDMETHOD(Invoke)(ICoreWebView2 *sender, ICoreWebView2WebMessageReceivedEventArgs *args) = 0;
};

// Implemented by the runtime.

struct ICoreWebView2Environment : IUnknown {
    STDMETHOD(CreateCoreWebView2Controller)(HWND parent,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *handler) = 0;
};

struct ICoreWebView2Settings : IUnknown {
    WEBVIEW2_PROPERTY(IsScriptEnabled, BOOL, BOOL);
    WEBVIEW2_PROPERTY(IsWebMessageEnabled, BOOL, BOOL);
    WEBVIEW2_PROPERTY(AreDefaultScriptDialogsEnabled, BOOL, BOOL);
    WEBVIEW2_PROPERTY(IsStatusBarEnabled, BOOL, BOOL);
    WEBVIEW2_PROPERTY(AreDevToolsEnabled, BOOL, BOOL);
    WEBVIEW2_PROPERTY(AreDefaultContextMenusEnabled, BOOL, BOOL);
    WEBVIEW2_PROPERTY(AreHostObjectsAllowed, BOOL, BOOL);
    WEBVIEW2_PROPERTY(IsZoomControlEnabled, BOOL, BOOL);
};

struct ICoreWebView2 : IUnknown {
    STDMETHOD(get_Settings)(ICoreWebView2Settings **settings) = 0;
    STDMETHOD(get_Source)(LPWSTR *uri) = 0;
    STDMETHOD(Navigate)(LPCWSTR uri) = 0;
    STDMETHOD(NavigateToString)(LPCWSTR html) = 0;
    WEBVIEW2_EVENT(NavigationStarting, IUnknown);
    WEBVIEW2_EVENT(ContentLoading, IUnknown);
    WEBVIEW2_EVENT(SourceChanged, IUnknown);
    WEBVIEW2_EVENT(HistoryChanged, IUnknown);
    WEBVIEW2_EVENT(NavigationCompleted, IUnknown);
    WEBVIEW2_EVENT(FrameNavigationStarting, IUnknown);
    WEBVIEW2_EVENT(FrameNavigationCompleted, IUnknown);
    WEBVIEW2_EVENT(ScriptDialogOpening, IUnknown);
    WEBVIEW2_EVENT(PermissionRequested, IUnknown);
    WEBVIEW2_EVENT(ProcessFailed, IUnknown);
    STDMETHOD(AddScriptToExecuteOnDocumentCreated)(LPCWSTR script, IUnknown *handler) = 0;
    STDMETHOD(RemoveScriptToExecuteOnDocumentCreated)(LPCWSTR id) = 0;
    STDMETHOD(ExecuteScript)(LPCWSTR script, IUnknown *handler) = 0;
    STDMETHOD(CapturePreview)(int format, IUnknown *stream, IUnknown *handler) = 0;
    STDMETHOD(Reload)() = 0;
    STDMETHOD(PostWebMessageAsJson)(LPCWSTR json) = 0;
    STDMETHOD(PostWebMessageAsString)(LPCWSTR text) = 0;
    WEBVIEW2_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler);
};

struct ICoreWebView2Controller : IUnknown {
    WEBVIEW2_PROPERTY(IsVisible, BOOL, BOOL);
    WEBVIEW2_PROPERTY(Bounds, RECT, RECT);
    WEBVIEW2_PROPERTY(ZoomFactor, double, double);
    WEBVIEW2_EVENT(ZoomFactorChanged, IUnknown);
    STDMETHOD(SetBoundsAndZoomFactor)(RECT bounds, double zoom) = 0;
    STDMETHOD(MoveFocus)(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    WEBVIEW2_EVENT(MoveFocusRequested, IUnknown);
    WEBVIEW2_EVENT(GotFocus, IUnknown);
    WEBVIEW2_EVENT(LostFocus, IUnknown);
    WEBVIEW2_EVENT(AcceleratorKeyPressed, IUnknown);
    WEBVIEW2_PROPERTY(ParentWindow, HWND, HWND);
    STDMETHOD(NotifyParentWindowPositionChanged)() = 0;
    STDMETHOD(Close)() = 0;
    STDMETHOD(get_CoreWebView2)(ICoreWebView2 **view) = 0;
};

struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    WEBVIEW2_PROPERTY(DefaultBackgroundColor, COREWEBVIEW2_COLOR, COREWEBVIEW2_COLOR);
};

#undef WEBVIEW2_PROPERTY
#undef WEBVIEW2_EVENT

// clang-format off
__CRT_UUID_DECL(ICoreWebView2EnvironmentOptions,
                0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5)
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
__CRT_UUID_DECL(ICoreWebView2WebMessageReceivedEventHandler,
                0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2)
__CRT_UUID_DECL(ICoreWebView2Controller2,
                0xc979903e, 0xd4ca, 0x4228, 0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab)
// clang-format on

// The runtime's export "CreateWebViewEnvironmentWithOptionsInternal". Its first two arguments are always 1 and 0.
using CreateWebViewEnvironmentFunc = HRESULT
STDMETHODCALLTYPE(int, int, LPCWSTR data_folder, ICoreWebView2EnvironmentOptions *options,
                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *handler);
