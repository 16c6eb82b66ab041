// A WebView2 runtime whose page is played by rig/webview.py, over a loopback connection to the port that the file
// "port" beside this library names. Each way go records of a 32-bit length and the UTF-16 text "VERB ARGUMENT".
//
// The tables of methods are laid out by slot number, and not from the product's declarations, so that a slip in those
// shows: a call to any other slot breaks the contract. A process has one view at a time.

#include "hook.h"

#include <winsock2.h>
#include <objbase.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr UINT WM_RECORD = WM_USER;
constexpr GUID IID_CONTROLLER_2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
constexpr size_t SLOT_INVOKE = 3;
constexpr size_t SLOT_GET_ARGUMENTS = 3;
constexpr size_t SLOT_GET_LANGUAGE = 5;
constexpr size_t SLOT_GET_TARGET_VERSION = 7;
constexpr size_t SLOT_GET_SINGLE_SIGN_ON = 9;

HMODULE library;
SOCKET link = INVALID_SOCKET;
DWORD ui_thread;
HWND mailbox;
IUnknown *environment_handler;
IUnknown *controller_handler;
IUnknown *message_handler;
std::wstring page_address;
std::wstring page_message;

HRESULT tell(const std::wstring &verb, const std::wstring &argument = L"")
{
    if (GetCurrentThreadId() != ui_thread)
        contract_broken("the web view was called on a thread that did not create it (%ls)", verb.c_str());

    const std::wstring text = verb + L" " + argument;
    const auto size = static_cast<int>(text.size() * sizeof(wchar_t));
    send(link, reinterpret_cast<const char *>(&size), sizeof size, 0);
    send(link, reinterpret_cast<const char *>(text.data()), size, 0);
    return S_OK;
}

template <typename... Arguments>
HRESULT call(IUnknown *object, size_t slot, Arguments... arguments)
{
    void *method = (*reinterpret_cast<void ***>(object))[slot];
    return reinterpret_cast<HRESULT (*)(IUnknown *, Arguments...)>(method)(object, arguments...);
}

HRESULT keep(IUnknown *&place, IUnknown *handler)
{
    if (handler)
        handler->AddRef();
    if (IUnknown *old = std::exchange(place, handler))
        old->Release();
    return S_OK;
}

struct Method {
    size_t slot;
    void *function;

    Method(size_t slot, auto lambda) : slot(slot), function(reinterpret_cast<void *>(+lambda)) {}
};

// Lives for ever, whatever its references.
struct Object {
    void **table = methods.data();
    std::array<void *, 64> methods;

    Object(std::initializer_list<Method> own)
    {
        methods.fill(
            Method{0, [] { contract_broken("a web view method was called that the host never needs"); }}.function);
        methods[1] = methods[2] = Method{0, [] { return 1ul; }}.function;
        for (const Method &method : own)
            methods[method.slot] = method.function;
    }
};

HRESULT give(void **out, Object &object)
{
    *out = &object;
    return S_OK;
}

HRESULT give(wchar_t **out, const std::wstring &text)
{
    *out = static_cast<wchar_t *>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    wcscpy(*out, text.c_str());
    return S_OK;
}

Object message_arguments{
    {3, [](void *, wchar_t **out) { return give(out, page_address); }},
    {5, [](void *, wchar_t **out) { return give(out, page_message); }},
};

Object settings{
    {12, [](void *, BOOL on) { return tell(L"devtools", std::to_wstring(on)); }},
    {14, [](void *, BOOL on) { return tell(L"menus", std::to_wstring(on)); }},
    {18, [](void *, BOOL on) { return tell(L"zoom", std::to_wstring(on)); }},
};

Object core{
    {3, [](void *, void **out) { return give(out, settings); }},
    {5, [](void *, const wchar_t *url) { return tell(L"url", page_address = url); }},
    {6, [](void *, const wchar_t *html) { return tell(L"html", html); }},
    {27, [](void *, const wchar_t *script, void *) { return tell(L"script", script); }},
    {33, [](void *, const wchar_t *text) { return tell(L"post", text); }},
    {34, [](void *, IUnknown *handler, void *) { return keep(message_handler, handler); }},
};

Object controller{
    {0, [](void *, REFIID id, void **out) { return id == IID_CONTROLLER_2 ? give(out, controller) : E_NOINTERFACE; }},
    {4, [](void *, BOOL on) { return tell(L"visible", std::to_wstring(on)); }},
    {6,
     [](void *, RECT r) {
         return tell(L"size", std::to_wstring(r.right - r.left) + L"x" + std::to_wstring(r.bottom - r.top));
     }},
    {12, [](void *, int reason) { return tell(L"focus", std::to_wstring(reason)); }},
    {24,
     [](void *) {
         keep(message_handler, nullptr);
         return tell(L"closed", L"1");
     }},
    {25, [](void *, void **out) { return give(out, core); }},
    {27, [](void *, uint32_t color) { return tell(L"background", std::to_wstring(color)); }},
};

Object environment{
    {3,
     [](void *, HWND parent, IUnknown *handler) {
         if (!IsWindow(parent))
             contract_broken("a web view was asked for in a window that does not exist");
         keep(controller_handler, handler);
         return tell(L"controller");
     }},
};

void complete(IUnknown *&handler, Object &result, bool success)
{
    call(handler, SLOT_INVOKE, success ? S_OK : E_FAIL, success ? &result : nullptr);
    keep(handler, nullptr);
}

LRESULT CALLBACK on_record(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_RECORD)
        return DefWindowProcW(hwnd, message, wparam, lparam);

    const std::unique_ptr<std::wstring> record{reinterpret_cast<std::wstring *>(lparam)};
    const std::wstring argument = record->substr(record->find(L' ') + 1);
    if (record->starts_with(L"environment ")) {
        complete(environment_handler, environment, argument == L"1");
    } else if (record->starts_with(L"controller ")) {
        complete(controller_handler, controller, argument == L"1");
    } else if (record->starts_with(L"address ")) {
        page_address = argument;
    } else if (record->starts_with(L"echo ")) {
        tell(L"echo", argument);
    } else if (IUnknown *handler = message_handler) {
        page_message = argument;
        handler->AddRef();
        call(handler, SLOT_INVOKE, &core, &message_arguments);
        handler->Release();
    }
    return 0;
}

DWORD WINAPI read_records(void *connection)
{
    // Wine takes no notice of MSG_WAITALL, so a long record may come in pieces.
    const auto read = [connection](void *buffer, int size) {
        for (int done = 0, got = 0; done < size; done += got) {
            got = recv(reinterpret_cast<SOCKET>(connection), static_cast<char *>(buffer) + done, size - done, 0);
            if (got <= 0)
                return false;
        }
        return true;
    };
    for (int size = 0; read(&size, sizeof size);) {
        auto record = std::make_unique<std::wstring>(size / sizeof(wchar_t), L'\0');
        if (read(record->data(), size))
            PostMessageW(mailbox, WM_RECORD, 0, reinterpret_cast<LPARAM>(record.release()));
    }
    return 0;
}

bool connect_to_page()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(library, path, MAX_PATH);
    u_short port = 0;
    std::ifstream{std::filesystem::path{path}.replace_filename("port")} >> port;

    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    sockaddr_in address{AF_INET, htons(port)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    link = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(link, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;

    ui_thread = GetCurrentThreadId();
    mailbox = CreateWindowW(L"static", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, library, nullptr);
    SetWindowLongPtrW(mailbox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(on_record));
    CloseHandle(CreateThread(nullptr, 0, read_records, reinterpret_cast<void *>(link), 0, nullptr));
    return true;
}

} // namespace

extern "C" __declspec(dllexport) HRESULT CreateWebViewEnvironmentWithOptionsInternal(int first, int second,
                                                                                     const wchar_t *data_folder,
                                                                                     IUnknown *options,
                                                                                     IUnknown *handler)
{
    wchar_t *version = nullptr;
    if (first != 1 || second != 0 || FAILED(call(options, SLOT_GET_TARGET_VERSION, &version)))
        contract_broken("a web view environment was asked for with %d, %d or without a version", first, second);
    // The runtime may read every option, and each getter must answer.
    for (const size_t slot : {SLOT_GET_ARGUMENTS, SLOT_GET_LANGUAGE}) {
        wchar_t *text = nullptr;
        if (call(options, slot, &text) != S_OK || !text)
            contract_broken("the options' getter in slot %zu gave no text", slot);
        CoTaskMemFree(text);
    }
    BOOL single_sign_on = TRUE;
    if (call(options, SLOT_GET_SINGLE_SIGN_ON, &single_sign_on) != S_OK)
        contract_broken("the options' getter of single sign-on failed");
    if (!connect_to_page())
        return E_FAIL;

    tell(L"version", version);
    CoTaskMemFree(version);
    tell(L"folder", data_folder);
    keep(environment_handler, handler);
    return tell(L"environment");
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD, void *)
{
    library = instance;
    return TRUE;
}
