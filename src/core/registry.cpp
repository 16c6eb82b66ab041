#include "core/registry.h"

#include "tesqua/win32.h"

std::optional<std::wstring> reg_read_string(const wchar_t *subkey, const wchar_t *name, size_t max_characters,
                                            RegistryText accepted, RegistryRoot root)
{
    HKEY parent = root == RegistryRoot::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    UniqueKey key;
    if (RegOpenKeyExW(parent, subkey, 0, KEY_READ | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS)
        return std::nullopt;

    // The registry does not promise a terminator; the string keeps its own behind these characters.
    std::wstring text(max_characters, L'\0');
    auto size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD type = REG_NONE;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(text.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_SZ && !(accepted == RegistryText::Any && (type == REG_EXPAND_SZ || type == REG_MULTI_SZ)))
        return std::nullopt;
    return text.c_str();
}
