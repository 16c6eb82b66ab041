// Access lists of files and folders, which Wine does not keep: it answers with one made from the Unix mode. These are
// kept as Windows keeps them. A list is explicit entries and, unless it is protected, what the folder above passes
// down: to a file its object-inherited entries, to a folder its container-inherited ones, flagged as inherited. Windows
// writes the inherited entries into each child when the list above changes; working them out when asked comes to the
// same for every name that has never had a list of its own.
#include "hook.h"

#include <aclapi.h>

#include <cwctype>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Kept {
    bool is_protected = false;
    std::vector<std::vector<uint8_t>> explicit_entries;
};

std::mutex lock;
std::map<std::wstring, Kept> kept; // By the lower-case full path.

decltype(&GetNamedSecurityInfoW) real_get;

std::wstring key_of(const wchar_t *name)
{
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(name, std::size(full), full, nullptr);
    std::wstring key{full, length > 0 && length < std::size(full) ? length : 0};
    while (key.size() > 3 && (key.back() == L'\\' || key.back() == L'/'))
        key.pop_back();
    for (wchar_t &unit : key)
        unit = unit == L'/' ? L'\\' : static_cast<wchar_t>(towlower(unit));
    return key;
}

std::optional<std::wstring> parent_of(const std::wstring &key)
{
    const size_t separator = key.find_last_of(L'\\');
    if (separator == std::wstring::npos || separator < 2 || key.size() <= 3)
        return std::nullopt;
    return key.substr(0, separator == 2 ? 3 : separator);
}

bool is_folder(const std::wstring &key)
{
    const DWORD attributes = GetFileAttributesW(key.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

using Entries = std::vector<std::vector<uint8_t>>;

Entries entries_of(const ACL *list)
{
    Entries entries;
    for (DWORD i = 0; list && i < list->AceCount; i++) {
        ACE_HEADER *ace = nullptr;
        if (GetAce(const_cast<ACL *>(list), i, reinterpret_cast<void **>(&ace)) && !(ace->AceFlags & INHERITED_ACE))
            entries.emplace_back(reinterpret_cast<uint8_t *>(ace), reinterpret_cast<uint8_t *>(ace) + ace->AceSize);
    }
    return entries;
}

// What a folder's list passes down to a child.
Entries passed_down(const Entries &above, bool to_folder)
{
    Entries passed;
    for (std::vector<uint8_t> entry : above) {
        auto *ace = reinterpret_cast<ACE_HEADER *>(entry.data());
        const BYTE flags = ace->AceFlags;
        const bool further = !(flags & NO_PROPAGATE_INHERIT_ACE);
        if (to_folder && (flags & CONTAINER_INHERIT_ACE))
            ace->AceFlags = (further ? flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0) | INHERITED_ACE;
        else if (to_folder && (flags & OBJECT_INHERIT_ACE) && further)
            ace->AceFlags = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE | INHERITED_ACE;
        else if (!to_folder && (flags & OBJECT_INHERIT_ACE))
            ace->AceFlags = INHERITED_ACE;
        else
            continue;
        passed.push_back(entry);
    }
    return passed;
}

// The whole list of a name, its inherited entries last; none when neither it nor a folder above has a kept list.
std::optional<Entries> effective(const std::wstring &key)
{
    const auto found = kept.find(key);
    Entries entries = found != kept.end() ? found->second.explicit_entries : Entries{};
    if (found != kept.end() && found->second.is_protected)
        return entries;

    const std::optional<std::wstring> parent = parent_of(key);
    const std::optional<Entries> above = parent ? effective(*parent) : std::nullopt;
    if (!above)
        return found != kept.end() ? std::optional{entries} : std::nullopt;
    for (const std::vector<uint8_t> &entry : passed_down(*above, is_folder(key)))
        entries.push_back(entry);
    return entries;
}

DWORD WINAPI set_named(wchar_t *name, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID, PSID, PACL list, PACL)
{
    if (type != SE_FILE_OBJECT || GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES)
        return ERROR_FILE_NOT_FOUND;
    if (!(what & DACL_SECURITY_INFORMATION))
        return ERROR_SUCCESS;

    std::lock_guard guard{lock};
    Kept &entry = kept[key_of(name)];
    entry.explicit_entries = entries_of(list);
    if (what & PROTECTED_DACL_SECURITY_INFORMATION)
        entry.is_protected = true;
    if (what & UNPROTECTED_DACL_SECURITY_INFORMATION)
        entry.is_protected = false;
    return ERROR_SUCCESS;
}

DWORD WINAPI get_named(const wchar_t *name, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID *owner, PSID *group,
                       PACL *list, PACL *system_list, PSECURITY_DESCRIPTOR *descriptor)
{
    std::optional<Entries> entries;
    if (type == SE_FILE_OBJECT && (what & DACL_SECURITY_INFORMATION)) {
        std::lock_guard guard{lock};
        entries = effective(key_of(name));
    }
    PSECURITY_DESCRIPTOR real = nullptr;
    if (!entries)
        return real_get(name, type, what, owner, group, list, system_list, descriptor);
    if (const DWORD error = real_get(name, type, OWNER_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr, &real))
        return error;

    DWORD size = sizeof(ACL);
    for (const std::vector<uint8_t> &entry : *entries)
        size += static_cast<DWORD>(entry.size());
    std::vector<uint8_t> room(size);
    auto *made = reinterpret_cast<ACL *>(room.data());
    InitializeAcl(made, size, ACL_REVISION);
    for (std::vector<uint8_t> entry : *entries)
        AddAce(made, ACL_REVISION, MAXDWORD, entry.data(), static_cast<DWORD>(entry.size()));

    SECURITY_DESCRIPTOR absolute;
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    PSID real_owner = nullptr;
    BOOL defaulted = FALSE;
    GetSecurityDescriptorOwner(real, &real_owner, &defaulted);
    SetSecurityDescriptorOwner(&absolute, real_owner, FALSE);
    SetSecurityDescriptorDacl(&absolute, TRUE, made, FALSE);
    DWORD length = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &length);
    *descriptor = LocalAlloc(LMEM_FIXED, length);
    MakeSelfRelativeSD(&absolute, *descriptor, &length);
    LocalFree(real);

    BOOL present = FALSE;
    if (list)
        GetSecurityDescriptorDacl(*descriptor, &present, list, &defaulted);
    if (owner)
        GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
    if (group)
        *group = nullptr;
    if (system_list)
        *system_list = nullptr;
    return ERROR_SUCCESS;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        real_get = hook_export(L"advapi32.dll", "GetNamedSecurityInfoW", get_named);
        hook_export(L"advapi32.dll", "SetNamedSecurityInfoW", set_named);
    }
    return TRUE;
}
