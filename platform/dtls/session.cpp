// A session's credentials, and its records once the handshake is done.
#include "session.h"

namespace {

// The provider takes its MTU for the path's, so the largest message that a record carries is smaller by the record's
// own header and trailer and by the IP and UDP headers. Room is left for the largest of each.
constexpr DWORD RECORD_OVERHEAD = 64;
constexpr DWORD IP_AND_UDP_HEADERS = 40 + 8;

// The first release of Windows whose security provider speaks DTLS 1.2 (Windows 10, version 1607).
constexpr uint32_t FIRST_DTLS_1_2_BUILD = 14393;

bool acquire_credentials(TSQ_DTLS &dtls)
{
    bool server = dtls.role == TSQ_DTLSRole::Server;
    PCCERT_CONTEXT certificate = dtls.identity->context.get();

    // Neither side lets the system judge the peer's certificate: the fingerprint does.
    SCHANNEL_CRED settings{.dwVersion = SCHANNEL_CRED_VERSION};
    settings.cCreds = 1;
    settings.paCred = &certificate;
    settings.grbitEnabledProtocols = server ? SP_PROT_DTLS1_2_SERVER : SP_PROT_DTLS1_2_CLIENT;
    // A client never lets the provider pick a certificate of the user's in place of ours.
    settings.dwFlags = SCH_USE_STRONG_CRYPTO | (server ? SCH_CRED_NO_SYSTEM_MAPPER
                                                       : SCH_CRED_MANUAL_CRED_VALIDATION |
                                                             SCH_CRED_NO_SERVERNAME_CHECK | SCH_CRED_NO_DEFAULT_CREDS);

    wchar_t provider[] = UNISP_NAME_W;
    CredHandle credentials;
    SECURITY_STATUS status =
        AcquireCredentialsHandleW(nullptr, provider, server ? SECPKG_CRED_INBOUND : SECPKG_CRED_OUTBOUND, nullptr,
                                  &settings, nullptr, nullptr, &credentials, nullptr);
    if (sspi_succeeded(status, "AcquireCredentialsHandle", "TSQ_DTLSCreate"))
        dtls.credentials = credentials;
    else
        dtls_explain_failure("TSQ_DTLSCreate");
    return dtls.credentials.has_value();
}

bool has_room(size_t available, size_t needed, const char *function = __builtin_FUNCTION())
{
    if (available < needed)
        TSQ_Log(function, "Output buffer is too small (%zu < %zu)", available, needed);
    return available >= needed;
}

} // namespace

void dtls_explain_failure(const char *function)
{
    if (const uint32_t build = TSQ_GetPlatformBuild(); build != 0 && build < FIRST_DTLS_1_2_BUILD)
        TSQ_Log(function, "DTLS 1.2 needs Windows 10 version 1607 or later, and this is build %u", build);
}

TSQ_DTLS::~TSQ_DTLS()
{
    if (context)
        DeleteSecurityContext(&*context);
    if (credentials)
        FreeCredentialsHandle(&*credentials);
}

TSQ_DTLS *TSQ_DTLSCreate(const TSQ_Cert *cert, const char *peer_fingerprint, uint32_t mtu, TSQ_DTLSRole role)
{
    // Without a certificate of its own, the provider would look for one in the user's store.
    if (!cert || !cert->identity) {
        TSQ_Log(__func__, "A DTLS session needs a certificate, and none could be made");
        return nullptr;
    }

    Dtls dtls{
        new TSQ_DTLS{.role = role, .identity = cert->identity, .mtu = mtu + RECORD_OVERHEAD + IP_AND_UDP_HEADERS}};
    if (peer_fingerprint)
        dtls->peer_fingerprint = peer_fingerprint;
    return acquire_credentials(*dtls) ? dtls.release() : nullptr;
}

void TSQ_DTLSDestroy(TSQ_DTLS **dtls)
{
    delete std::exchange(*dtls, nullptr);
}

size_t TSQ_DTLSMaxMessage(TSQ_DTLS *dtls)
{
    SecPkgContext_StreamSizes sizes;
    if (dtls->handshake != TSQ_Async::Done ||
        !sspi_succeeded(QueryContextAttributesW(&*dtls->context, SECPKG_ATTR_STREAM_SIZES, &sizes),
                        "QueryContextAttributes"))
        return 0;
    return sizes.cbMaximumMessage;
}

bool TSQ_DTLSEncrypt(TSQ_DTLS *dtls, const void *message, size_t size, void *out, size_t out_size, size_t *written)
{
    SecPkgContext_StreamSizes sizes;
    if (dtls->handshake != TSQ_Async::Done ||
        !sspi_succeeded(QueryContextAttributesW(&*dtls->context, SECPKG_ATTR_STREAM_SIZES, &sizes),
                        "QueryContextAttributes"))
        return false;

    if (size > sizes.cbMaximumMessage) {
        TSQ_Log(__func__, "DTLS message size is too large (%zu > %lu)", size, sizes.cbMaximumMessage);
        return false;
    }
    if (!has_room(out_size, sizes.cbHeader + size + sizes.cbTrailer))
        return false;

    auto *header = static_cast<uint8_t *>(out);
    uint8_t *data = header + sizes.cbHeader;
    uint8_t *trailer = data + size;
    memmove(data, message, size);
    memset(header, 0, sizes.cbHeader);
    memset(trailer, 0, sizes.cbTrailer);

    SecBuffer buffers[] = {
        {sizes.cbHeader, SECBUFFER_STREAM_HEADER, header},
        {static_cast<ULONG>(size), SECBUFFER_DATA, data},
        {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, trailer},
        {},
    };
    SecBufferDesc record = describe(buffers);
    if (!sspi_succeeded(EncryptMessage(&*dtls->context, 0, &record, 0), "EncryptMessage"))
        return false;

    *written = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    return true;
}

bool TSQ_DTLSDecrypt(TSQ_DTLS *dtls, const void *record, size_t size, void *out, size_t out_size, size_t *read)
{
    if (dtls->handshake != TSQ_Async::Done || !has_room(out_size, size))
        return false;

    memmove(out, record, size);
    SecBuffer buffers[4] = {{static_cast<ULONG>(size), SECBUFFER_DATA, out}};
    SecBufferDesc message = describe(buffers);
    if (!sspi_succeeded(DecryptMessage(&*dtls->context, &message, 0, nullptr), "DecryptMessage"))
        return false;

    const SecBuffer &plaintext = buffers[1];
    if (plaintext.BufferType != SECBUFFER_DATA)
        return false;

    memmove(out, plaintext.pvBuffer, plaintext.cbBuffer);
    *read = plaintext.cbBuffer;
    return true;
}
