#include "webview/runtime.h"

#include "tesqua/text.h"

#include <cstring>
#include <cwchar>

namespace {

constexpr wchar_t RUNTIME_KEY[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t RUNTIME_FOLDER_VALUE[] = L"EBWebView";
constexpr wchar_t RUNTIME_LIBRARY[] = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr wchar_t TARGET_VERSION[] = L"89.0.774.44";

// A copy of `text` for the caller to free with CoTaskMemFree.
HRESULT copy_out(const wchar_t *text, LPWSTR *value)
{
    const size_t size = (wcslen(text) + 1) * sizeof(wchar_t);
    *value = static_cast<LPWSTR>(CoTaskMemAlloc(size));
    if (!*value)
        return E_OUTOFMEMORY;
    std::memcpy(*value, text, size);
    return S_OK;
}

// Has an opinion on nothing but the version: the other getters answer the runtime's defaults, no arguments, the
// system's language and no single sign-on, as the runtime may read any of them.
struct EnvironmentOptions : ComObject<ICoreWebView2EnvironmentOptions> {
    STDMETHODIMP get_TargetCompatibleBrowserVersion(LPWSTR *value) override { return copy_out(TARGET_VERSION, value); }
    STDMETHODIMP put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_FAIL; }
    STDMETHODIMP get_AdditionalBrowserArguments(LPWSTR *value) override { return copy_out(L"", value); }
    STDMETHODIMP put_AdditionalBrowserArguments(LPCWSTR) override { return E_FAIL; }
    STDMETHODIMP get_Language(LPWSTR *value) override { return copy_out(L"", value); }
    STDMETHODIMP put_Language(LPCWSTR) override { return E_FAIL; }
    STDMETHODIMP get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL *value) override
    {
        *value = FALSE;
        return S_OK;
    }
    STDMETHODIMP put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_FAIL; }
};

UniqueModule load_runtime()
{
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RUNTIME_KEY, 0, KEY_READ | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS)
        return {};

    wchar_t folder[MAX_PATH];
    DWORD size = sizeof folder;
    if (RegGetValueW(key, nullptr, RUNTIME_FOLDER_VALUE, RRF_RT_REG_SZ, nullptr, folder, &size) != ERROR_SUCCESS)
        return {};

    // An empty value would name a folder at the root of the drive, which any user may create.
    const std::wstring path = std::wstring{folder} + RUNTIME_LIBRARY;
    return folder[0] && path.size() < MAX_PATH ? UniqueModule{LoadLibraryW(path.c_str())} : UniqueModule{};
}

} // namespace

bool webview_start_runtime(const char *data_folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *handler)
{
    UniqueModule runtime = load_runtime();
    CreateWebViewEnvironmentFunc *create = nullptr;
    if (!runtime || !resolve(runtime, "CreateWebViewEnvironmentWithOptionsInternal", create))
        return false;

    const ComPtr<ICoreWebView2EnvironmentOptions> options{new EnvironmentOptions};
    if (create(1, 0, widen(data_folder).c_str(), options, handler) != S_OK)
        return false;
    static_cast<void>(runtime.release());
    return true;
}
