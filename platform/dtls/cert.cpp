#include "cert.h"

#include "tesqua/crypto.h"
#include "tesqua/text.h"

namespace {

constexpr const char *LOG_NAME = "TSQ_CertCreate";
constexpr DWORD KEY_BITS = 2048;
constexpr size_t NAME_BYTES = 16;
constexpr size_t MAX_ENCODED_SUBJECT = 256;

void release_provider(HCRYPTPROV provider)
{
    CryptReleaseContext(provider, 0);
}

using Provider = Unique<HCRYPTPROV, release_provider>;

// The key is stored under a name because the security provider opens it from another process.
bool create_key(CertIdentity &identity, const std::wstring &name, Provider &provider)
{
    if (!CryptAcquireContextW(provider.put(), name.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                              CRYPT_NEWKEYSET | CRYPT_SILENT))
        return log_last_error("CryptAcquireContext", LOG_NAME);
    identity.container = name;

    Unique<HCRYPTKEY, CryptDestroyKey> key;
    return CryptGenKey(provider, AT_KEYEXCHANGE, KEY_BITS << 16, key.put()) || log_last_error("CryptGenKey", LOG_NAME);
}

bool self_sign(CertIdentity &identity, HCRYPTPROV provider)
{
    BYTE encoded[MAX_ENCODED_SUBJECT];
    CERT_NAME_BLOB subject{sizeof encoded, encoded};
    if (!CertStrToNameW(X509_ASN_ENCODING, (L"CN=" + identity.container).c_str(), CERT_X500_NAME_STR, nullptr, encoded,
                        &subject.cbData, nullptr))
        return log_last_error("CertStrToName", LOG_NAME);

    wchar_t provider_name[] = MS_ENH_RSA_AES_PROV_W;
    CRYPT_KEY_PROV_INFO key{.pwszContainerName = identity.container.data(),
                            .pwszProvName = provider_name,
                            .dwProvType = PROV_RSA_AES,
                            .dwKeySpec = AT_KEYEXCHANGE};
    char algorithm_id[] = szOID_RSA_SHA256RSA;
    CRYPT_ALGORITHM_IDENTIFIER algorithm{algorithm_id};

    identity.context.reset(
        CertCreateSelfSignCertificate(provider, &subject, 0, &key, &algorithm, nullptr, nullptr, nullptr));
    return identity.context || log_last_error("CertCreateSelfSignCertificate", LOG_NAME);
}

} // namespace

CertIdentity::~CertIdentity()
{
    context.reset();

    HCRYPTPROV unused = 0;
    if (!container.empty() &&
        !CryptAcquireContextW(&unused, container.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_DELETEKEYSET))
        log_last_error("CryptAcquireContext", "TSQ_CertDestroy");
}

std::string tsq_dtls_fingerprint(PCCERT_CONTEXT context)
{
    uint8_t digest[TSQ_SHA256_SIZE];
    if (!TSQ_CryptoHash(TSQ_Algorithm::Sha256, context->pbCertEncoded, context->cbCertEncoded, nullptr, 0, digest,
                        sizeof digest))
        return {};

    std::string text = "sha-256 ";
    for (uint8_t byte : digest)
        text += format_text("%02X:", byte);
    text.pop_back();
    return text;
}

TSQ_Cert *TSQ_CertCreate()
{
    uint8_t name[NAME_BYTES];
    TSQ_GetRandomBytes(name, sizeof name);

    auto identity = std::make_shared<CertIdentity>();
    Provider provider;
    bool made = create_key(*identity, widen(hex_text(name)), provider) && self_sign(*identity, provider);
    return new TSQ_Cert{made ? identity : nullptr};
}

void TSQ_CertDestroy(TSQ_Cert **cert)
{
    delete std::exchange(*cert, nullptr);
}

void TSQ_CertGetFingerprint(const TSQ_Cert *cert, char *buf, size_t size)
{
    memset(buf, 0, size);
    if (cert->identity)
        copy_text(buf, size, tsq_dtls_fingerprint(cert->identity->context));
}
