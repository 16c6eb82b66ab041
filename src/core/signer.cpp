#include "core/signer.h"

#include "operator.h"
#include "tesqua/crypto.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <wincrypt.h>
#include <msi.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace {

// Each is the key bits of a certificate's subject public key, in base64.
constexpr std::initializer_list<std::string_view> RELEASE_KEYS = {MORVEK_RELEASE_SIGNERS};
constexpr std::initializer_list<std::string_view> STAGING_KEYS = {MORVEK_STAGING_SIGNERS};

} // namespace

bool verify_signer_key(const wchar_t *path, SignerMode mode)
{
    Unique<PCCERT_CONTEXT, CertFreeCertificateContext> signer;
    if (FAILED(MsiGetFileSignatureInformationW(path, MSI_INVALID_HASH_IS_FATAL, signer.put(), nullptr, nullptr)) ||
        !signer)
        return false;

    const CRYPT_BIT_BLOB &bits = signer->pCertInfo->SubjectPublicKeyInfo.PublicKey;
    char key[1024];
    if (!TSQ_BytesToBase64(bits.pbData, bits.cbData, key, sizeof key))
        return false;
    return std::ranges::count(RELEASE_KEYS, std::string_view{key}) ||
           (mode == SignerMode::Any && std::ranges::count(STAGING_KEYS, std::string_view{key}));
}

bool verify_signer_key_utf8(const char *path, SignerMode mode)
{
    return verify_signer_key(widen(path).c_str(), mode);
}
