#include "cng.h"
#include "tesqua/crypto.h"

#include <memory>

struct TSQ_AESGCM {
    CngProvider provider;
    Unique<BCRYPT_KEY_HANDLE, BCryptDestroyKey> key;
};

namespace {

bool run_cipher(decltype(BCryptEncrypt) *cipher, TSQ_AESGCM *aes, const void *nonce, const void *input, size_t size,
                const void *tag, void *output)
{
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO mode{};
    mode.cbSize = sizeof mode;
    mode.dwInfoVersion = BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO_VERSION;
    mode.pbNonce = cng_input(nonce);
    mode.cbNonce = TSQ_AESGCM_NONCE_SIZE;
    mode.pbTag = cng_input(tag);
    mode.cbTag = TSQ_AESGCM_TAG_SIZE;

    // Without an output buffer the provider only reports a size, and succeeds whatever the tag.
    UCHAR nothing = 0;
    UCHAR *out = size > 0 ? static_cast<UCHAR *>(output) : &nothing;
    auto length = static_cast<ULONG>(size);
    ULONG written = 0;
    return BCRYPT_SUCCESS(cipher(aes->key, cng_input(input), length, &mode, nullptr, 0, out, length, &written, 0));
}

} // namespace

TSQ_AESGCM *TSQ_AESGCMCreate(const void *key)
{
    auto aes = std::make_unique<TSQ_AESGCM>();
    bool made = cng_succeeded(BCryptOpenAlgorithmProvider(aes->provider.put(), BCRYPT_AES_ALGORITHM, nullptr, 0),
                              "BCryptOpenAlgorithmProvider") &&
                cng_succeeded(BCryptSetProperty(aes->provider, BCRYPT_CHAINING_MODE, cng_input(BCRYPT_CHAIN_MODE_GCM),
                                                sizeof BCRYPT_CHAIN_MODE_GCM, 0),
                              "BCryptSetProperty") &&
                cng_succeeded(BCryptGenerateSymmetricKey(aes->provider, aes->key.put(), nullptr, 0, cng_input(key),
                                                         TSQ_AESGCM_KEY_SIZE, 0),
                              "BCryptGenerateSymmetricKey");
    return made ? aes.release() : nullptr;
}

void TSQ_AESGCMDestroy(TSQ_AESGCM **aes)
{
    delete std::exchange(*aes, nullptr);
}

bool TSQ_AESGCMEncrypt(TSQ_AESGCM *aes, const void *nonce, const void *input, size_t size, void *tag, void *output)
{
    return run_cipher(BCryptEncrypt, aes, nonce, input, size, tag, output);
}

bool TSQ_AESGCMDecrypt(TSQ_AESGCM *aes, const void *nonce, const void *input, size_t size, const void *tag,
                       void *output)
{
    return run_cipher(BCryptDecrypt, aes, nonce, input, size, tag, output);
}
