// A system on which no self-signed certificate can be made, as when the user's key store refuses new keys.
#include "hook.h"

#include <wincrypt.h>

namespace {

PCCERT_CONTEXT WINAPI create_self_signed(HCRYPTPROV_OR_NCRYPT_KEY_HANDLE, PCERT_NAME_BLOB, DWORD, PCRYPT_KEY_PROV_INFO,
                                         PCRYPT_ALGORITHM_IDENTIFIER, PSYSTEMTIME, PSYSTEMTIME, PCERT_EXTENSIONS)
{
    SetLastError(static_cast<DWORD>(NTE_BAD_KEYSET));
    return nullptr;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH)
        hook_export(L"crypt32.dll", "CertCreateSelfSignCertificate", create_self_signed);
    return TRUE;
}
