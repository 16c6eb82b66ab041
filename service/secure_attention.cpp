#include "secure_attention.h"

#include "tesqua/win32.h"

extern "C" void WINAPI SendSAS(BOOL as_user);

namespace {

constexpr const wchar_t *POLICY_KEY = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr const wchar_t *POLICY_VALUE = L"SoftwareSASGeneration";
constexpr DWORD POLICY_SERVICES_MAY = 1;

bool sas_policy_set(HKEY key, DWORD value)
{
    return RegSetValueExW(key, POLICY_VALUE, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

bool sas_policy_delete(HKEY key)
{
    return RegDeleteValueW(key, POLICY_VALUE) == ERROR_SUCCESS;
}

} // namespace

void raise_secure_attention()
{
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, POLICY_KEY, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY,
                      key.put()) != ERROR_SUCCESS)
        return;

    DWORD before = 0;
    DWORD size = sizeof before;
    const LSTATUS read = RegGetValueW(key, nullptr, POLICY_VALUE, RRF_RT_REG_DWORD, nullptr, &before, &size);
    const bool absent = read == ERROR_FILE_NOT_FOUND;
    if ((read != ERROR_SUCCESS && !absent) || !sas_policy_set(key, POLICY_SERVICES_MAY))
        return;

    SendSAS(FALSE);
    if (sas_policy_set(key, before) && absent)
        sas_policy_delete(key);
}
