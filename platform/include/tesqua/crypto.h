// Checksums, text encodings of bytes, random numbers, digests and AES-128-GCM. Failures are logged. Any thread.
#pragma once

#include "tesqua/hash.h"
#include "tesqua/own.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Start from 0; pass a result back in to continue it.
uint32_t TSQ_CRC32(uint32_t crc, const void *data, size_t size);

// Lower case. False when hex is too small; it then holds the whole pairs that fit.
bool TSQ_BytesToHex(const void *bytes, size_t size, char *hex, size_t hex_size);
// False at the first bad digit or when bytes is too small. A short text leaves the rest of bytes as it was.
[[nodiscard]] bool TSQ_HexToBytes(const char *hex, void *bytes, size_t size);
// base64_size counts the terminator.
bool TSQ_BytesToBase64(const void *bytes, size_t size, char *base64, size_t base64_size);

std::string hex_text(std::span<const uint8_t> bytes);

uint16_t TSQ_SwapToBE16(uint16_t value);
uint32_t TSQ_SwapToBE32(uint32_t value);
uint16_t TSQ_SwapFromBE16(uint16_t value);
uint32_t TSQ_SwapFromBE32(uint32_t value);
uint64_t TSQ_Swap64(uint64_t value);

// Fit for keys. The process ends if the system has none to give.
void TSQ_GetRandomBytes(void *buf, size_t size);
// In [min, max).
uint32_t TSQ_GetRandomUInt(uint32_t min, uint32_t max);

enum class TSQ_Algorithm {
    Sha1,
    Sha1Hex,
    Sha256,
    Sha256Hex,
};

constexpr size_t TSQ_SHA1_SIZE = 20;
constexpr size_t TSQ_SHA256_SIZE = 32;
constexpr size_t TSQ_SHA1_HEX_SIZE = 2 * TSQ_SHA1_SIZE + 1;
constexpr size_t TSQ_SHA256_HEX_SIZE = 2 * TSQ_SHA256_SIZE + 1;

// A digest, or an HMAC when key is not null. After false the output is no result.
[[nodiscard]] bool TSQ_CryptoHash(TSQ_Algorithm algorithm, const void *input, size_t size, const void *key,
                                  size_t key_size, void *output, size_t output_size);
[[nodiscard]] bool TSQ_CryptoHashFile(TSQ_Algorithm algorithm, const char *path, const void *key, size_t key_size,
                                      void *output, size_t output_size);

// SHA-256 in lower-case hex. None when there is no result, as for a file that cannot be read.
std::optional<std::string> sha256_hex(std::string_view content);
std::optional<std::string> file_sha256_hex(const char *path);

constexpr size_t TSQ_AESGCM_KEY_SIZE = 16;
constexpr size_t TSQ_AESGCM_NONCE_SIZE = 12;
constexpr size_t TSQ_AESGCM_TAG_SIZE = 16;

// One thread at a time. Output is as long as the input and may be the same buffer.
struct TSQ_AESGCM;
TSQ_AESGCM *TSQ_AESGCMCreate(const void *key);
void TSQ_AESGCMDestroy(TSQ_AESGCM **aes);
[[nodiscard]] bool TSQ_AESGCMEncrypt(TSQ_AESGCM *aes, const void *nonce, const void *input, size_t size, void *tag,
                                     void *output);
// False for a wrong tag; the output must then be ignored.
[[nodiscard]] bool TSQ_AESGCMDecrypt(TSQ_AESGCM *aes, const void *nonce, const void *input, size_t size,
                                     const void *tag, void *output);

using AesGcm = Unique<TSQ_AESGCM *, TSQ_AESGCMDestroy>;
