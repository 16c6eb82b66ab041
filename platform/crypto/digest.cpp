#include "cng.h"
#include "tesqua/crypto.h"
#include "tesqua/file.h"

namespace {

struct DigestKind {
    const wchar_t *provider;
    size_t size;
    bool hex;
};

// By TSQ_Algorithm.
constexpr DigestKind DIGEST_KINDS[] = {
    {BCRYPT_SHA1_ALGORITHM, TSQ_SHA1_SIZE, false},
    {BCRYPT_SHA1_ALGORITHM, TSQ_SHA1_SIZE, true},
    {BCRYPT_SHA256_ALGORITHM, TSQ_SHA256_SIZE, false},
    {BCRYPT_SHA256_ALGORITHM, TSQ_SHA256_SIZE, true},
};

bool crypto_hash(const DigestKind &kind, const void *input, size_t size, const void *key, size_t key_size, void *output,
                 size_t output_size)
{
    if (output_size < kind.size) {
        TSQ_Log(__func__, "'outputSize' must be at least %zu", kind.size);
        return false;
    }

    CngProvider provider;
    Unique<BCRYPT_HASH_HANDLE, BCryptDestroyHash> hash;
    ULONG flags = key ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0;
    ULONG secret_size = key ? static_cast<ULONG>(key_size) : 0;

    return cng_succeeded(BCryptOpenAlgorithmProvider(provider.put(), kind.provider, nullptr, flags),
                         "BCryptOpenAlgorithmProvider") &&
           cng_succeeded(BCryptCreateHash(provider, hash.put(), nullptr, 0, cng_input(key), secret_size, 0),
                         "BCryptCreateHash") &&
           cng_succeeded(BCryptHashData(hash, cng_input(input), static_cast<ULONG>(size), 0), "BCryptHashData") &&
           cng_succeeded(BCryptFinishHash(hash, static_cast<UCHAR *>(output), static_cast<ULONG>(kind.size), 0),
                         "BCryptFinishHash");
}

} // namespace

bool TSQ_CryptoHash(TSQ_Algorithm algorithm, const void *input, size_t size, const void *key, size_t key_size,
                    void *output, size_t output_size)
{
    auto index = static_cast<size_t>(algorithm);
    if (index >= std::size(DIGEST_KINDS))
        return false;

    const DigestKind &kind = DIGEST_KINDS[index];
    if (!kind.hex)
        return crypto_hash(kind, input, size, key, key_size, output, output_size);

    uint8_t digest[TSQ_SHA256_SIZE];
    return crypto_hash(kind, input, size, key, key_size, digest, sizeof digest) &&
           TSQ_BytesToHex(digest, kind.size, static_cast<char *>(output), output_size);
}

bool TSQ_CryptoHashFile(TSQ_Algorithm algorithm, const char *path, const void *key, size_t key_size, void *output,
                        size_t output_size)
{
    size_t size = 0;
    Heap<void> content{TSQ_ReadFile(path, &size)};
    return content && TSQ_CryptoHash(algorithm, content, size, key, key_size, output, output_size);
}

std::optional<std::string> sha256_hex(std::string_view content)
{
    char hash[TSQ_SHA256_HEX_SIZE];
    if (!TSQ_CryptoHash(TSQ_Algorithm::Sha256Hex, content.data(), content.size(), nullptr, 0, hash, sizeof hash))
        return std::nullopt;
    return hash;
}

std::optional<std::string> file_sha256_hex(const char *path)
{
    char hash[TSQ_SHA256_HEX_SIZE];
    if (!TSQ_CryptoHashFile(TSQ_Algorithm::Sha256Hex, path, nullptr, 0, hash, sizeof hash))
        return std::nullopt;
    return hash;
}
