// The state that the handshake and the records of one DTLS session share.
#pragma once

#include "cert.h"
#include "tesqua/system.h"
#include "tesqua/time.h"

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <optional>
#include <vector>

using Datagram = std::vector<uint8_t>;

struct TSQ_DTLS {
    TSQ_DTLSRole role;
    std::shared_ptr<const CertIdentity> identity;
    std::optional<std::string> peer_fingerprint;
    DWORD mtu;

    std::optional<CredHandle> credentials;
    std::optional<CtxtHandle> context;
    TSQ_Async handshake = TSQ_Async::Pending;

    // What this side last said, kept to be said again in case it was lost.
    std::vector<Datagram> flight;
    TSQ_Time flight_sent = 0;

    ~TSQ_DTLS();
};

// Says under `function` why the provider may refuse DTLS 1.2 on this system.
void dtls_explain_failure(const char *function);

inline bool sspi_succeeded(SECURITY_STATUS status, const char *call, const char *function = __builtin_FUNCTION())
{
    if (status != SEC_E_OK)
        TSQ_Log(function, "'%s' failed with error 0x%lX", call, status);
    return status == SEC_E_OK;
}

template <size_t N>
SecBufferDesc describe(SecBuffer (&buffers)[N])
{
    return {SECBUFFER_VERSION, N, buffers};
}
