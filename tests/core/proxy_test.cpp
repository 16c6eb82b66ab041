#include "core/proxy.h"

#include "tesqua/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const wchar_t *INTERNET_SETTINGS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

void set_text(const wchar_t *name, const std::wstring &value)
{
    if (value.empty()) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name);
        return;
    }
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name, REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

void set_system_proxy(DWORD enabled, const std::wstring &server, const std::wstring &bypass = L"",
                      const std::wstring &script = L"")
{
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, L"ProxyEnable", REG_DWORD, &enabled, sizeof enabled),
        ERROR_SUCCESS);
    set_text(L"ProxyServer", server);
    set_text(L"ProxyOverride", bypass);
    set_text(L"AutoConfigURL", script);
}

std::string resolved(const char *scheme, const char *address, const char *path, uint16_t port)
{
    proxy_resolve(scheme, address, path, port);
    return proxy_url() ? proxy_url() : "none";
}

TEST(Proxy, TheSettingsNameItOrTheSystemsIsTakenWhole)
{
    set_system_proxy(1, L"system:8080");
    EXPECT_EQ(resolved("", "gate", "", 3128), "gate:3128");
    // WinHTTP takes a named proxy without a path.
    EXPECT_EQ(resolved("http", "gate", "/in", 3128), "http://gate:3128");
    EXPECT_EQ(resolved("", "", "", 443), "system:8080");
    EXPECT_EQ(resolved("", std::string(1018, 'g').c_str(), "", 3128), std::string(1018, 'g') + ":3128");

    // Part of an address would lead somewhere else.
    EXPECT_EQ(resolved("", std::string(1019, 'g').c_str(), "", 3128), "none");
    set_system_proxy(1, std::wstring(4090, L's') + L":8080");
    EXPECT_EQ(resolved("", "", "", 443), "none");
    set_system_proxy(1, std::wstring(1018, L's') + L":8080");
    EXPECT_EQ(resolved("", "", "", 443), std::string(1018, 's') + ":8080");

    set_system_proxy(0, L"system:8080");
    EXPECT_EQ(resolved("", "", "", 443), "none");
}

TEST(Proxy, TheUsersScriptAndBypassListComeWithTheSystemProxy)
{
    set_system_proxy(1, L"http=a:80;https=b:443", L"<local>;*.corp", L"http://wpad.corp/proxy.pac");
    EXPECT_EQ(resolved("", "", "", 443), "http=a:80;https=b:443\n<local>;*.corp\nhttp://wpad.corp/proxy.pac");
    set_system_proxy(1, L"system:8080", L"<local>");
    EXPECT_EQ(resolved("", "", "", 443), "system:8080\n<local>");

    // The script is the user's whether or not the named proxy is on.
    set_system_proxy(0, L"system:8080", L"<local>", L"http://wpad.corp/proxy.pac");
    EXPECT_EQ(resolved("", "", "", 443), "\n\nhttp://wpad.corp/proxy.pac");
    set_system_proxy(0, L"system:8080");
}

} // namespace
