#include "core/proxy.h"

#include "tesqua/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const wchar_t *INTERNET_SETTINGS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

void set_system_proxy(DWORD enabled, const std::wstring &server)
{
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, L"ProxyEnable", REG_DWORD, &enabled, sizeof enabled),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, L"ProxyServer", REG_SZ, server.c_str(),
                              static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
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
    EXPECT_EQ(resolved("http", "gate", "/in", 3128), "http://gate:3128/in");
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

} // namespace
