// What a certificate holds, for the sessions that present it.
#pragma once

#include "tesqua/dtls.h"
#include "tesqua/win32.h"

#include <wincrypt.h>

#include <memory>
#include <string>

using CertContext = Unique<PCCERT_CONTEXT, CertFreeCertificateContext>;

// A certificate and the key container that holds its private key, which is deleted with it.
struct CertIdentity {
    std::wstring container;
    CertContext context;

    ~CertIdentity();
};

struct TSQ_Cert {
    // Shared with the sessions, whose handshakes need the key. Null when it could not be made.
    std::shared_ptr<const CertIdentity> identity;
};

// Empty on failure.
std::string tsq_dtls_fingerprint(PCCERT_CONTEXT context);
