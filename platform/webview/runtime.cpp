#include "webview/runtime.h"

#include "tesqua/text.h"

#include <cstring>

namespace {

constexpr wchar_t RUNTIME_KEY[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t RUNTIME_FOLDER_VALUE[] = L"EBWebView";
constexpr wchar_t RUNTIME_LIBRARY[] = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr wchar_t TARGET_VERSION[] = L"89.0.774.44";

// Has an opinion on nothing but the version.
struct EnvironmentOptions : ComObject<ICoreWebView2EnvironmentOptions> {
    STDMETHODIMP get_TargetCompatibleBrowserVersion(LPWSTR *value) override
    {
        *value = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof TARGET_VERSION));
        if (!*value)
            return E_OUTOFMEMORY;
        std::memcpy(*value, TARGET_VERSION, sizeof TARGET_VERSION);
        return S_OK;
    }
    STDMETHODIMP put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_FAIL; }
    STDMETHODIMP get_AdditionalBrowserArguments(LPWSTR *) override { return E_FAIL; }
    STDMETHODIMP put_AdditionalBrowserArguments(LPCWSTR) override { return E_FAIL; }
    STDMETHODIMP get_Language(LPWSTR *) override { return E_FAIL; }
    STDMETHODIMP put_Language(LPCWSTR) override { return E_FAIL; }
    STDMETHODIMP get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL *) override { return E_FAIL; }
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
