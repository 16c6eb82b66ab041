// What DTLS needs of SChannel and Wine's lacks: setting a context's MTU, which crashes there, and a server that asks
// for the client's certificate. The asking is done by this stand-in's Unix half, gnutls.cpp.
#include "hook.h"

#define SECURITY_WIN32
#include <security.h>

namespace {

constexpr DWORD MIN_MTU = 200;
constexpr DWORD MAX_MTU = 0xFFFF;

decltype(AcceptSecurityContext) *real_accept;

// The value is only checked: the Unix half gives every session the same MTU.
SECURITY_STATUS SEC_ENTRY set_attributes(PCtxtHandle context, ULONG attribute, void *value, ULONG size)
{
    if (!context || attribute != SECPKG_ATTR_DTLS_MTU || size != sizeof(DWORD))
        contract_broken("SetContextAttributes with attribute %lu of %lu bytes", attribute, size);

    DWORD mtu = *static_cast<DWORD *>(value);
    return mtu >= MIN_MTU && mtu <= MAX_MTU ? SEC_E_OK : SEC_E_INVALID_TOKEN;
}

SECURITY_STATUS SEC_ENTRY accept_context(PCredHandle credentials, PCtxtHandle context, PSecBufferDesc input,
                                         ULONG flags, ULONG representation, PCtxtHandle new_context,
                                         PSecBufferDesc output, ULONG *granted, PTimeStamp expiry)
{
    if (flags & ASC_REQ_DATAGRAM && !(flags & ASC_REQ_MUTUAL_AUTH))
        contract_broken("a DTLS server does not ask for the client's certificate");
    return real_accept(credentials, context, input, flags, representation, new_context, output, granted, expiry);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        hook_export(L"secur32.dll", "SetContextAttributesW", set_attributes);
        real_accept = hook_export(L"secur32.dll", "AcceptSecurityContext", accept_context);
    }
    return TRUE;
}
