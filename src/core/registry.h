// The product's machine-wide registry key. Needs neither the settings nor the log.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

constexpr const wchar_t *REGISTRY_KEY = L"SOFTWARE\\Morvek";
constexpr const wchar_t *REGISTRY_DATA_FOLDER = L"ZAZ_APPDATA";

enum class RegistryText {
    Plain, // REG_SZ
    Any,   // Also REG_EXPAND_SZ, unexpanded, and the first string of a REG_MULTI_SZ.
};

enum class RegistryRoot {
    Machine,
    User,
};

// A text in the 64-bit view; none when it is missing or longer than `max_characters`.
std::optional<std::wstring> reg_read_string(const wchar_t *subkey, const wchar_t *name, size_t max_characters,
                                            RegistryText accepted = RegistryText::Any,
                                            RegistryRoot root = RegistryRoot::Machine);
