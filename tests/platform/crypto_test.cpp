#include "tesqua/crypto.h"

#include "tesqua/bytes.h"
#include "tesqua/file.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

} // namespace

TEST(Crypto, Crc32CheckValueAndChaining)
{
    EXPECT_EQ(TSQ_CRC32(0, "123456789", 9), 0xCBF43926);
    EXPECT_EQ(TSQ_CRC32(TSQ_CRC32(0, "1234", 4), "56789", 5), 0xCBF43926);
}

// FIPS 180-4, RFC 2202 and RFC 4231.
TEST(Crypto, PublishedDigests)
{
    using enum TSQ_Algorithm;
    constexpr const char *QUESTION = "what do ya want for nothing?";
    const struct {
        TSQ_Algorithm raw, hex;
        const char *key, *input;
        std::string digest;
    } CASES[] = {
        {Sha1, Sha1Hex, nullptr, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Sha1, Sha1Hex, "Jefe", QUESTION, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Sha256, Sha256Hex, nullptr, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Sha256, Sha256Hex, nullptr, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Sha256, Sha256Hex, "Jefe", QUESTION, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    };

    for (const auto &c : CASES) {
        auto hash = [&](TSQ_Algorithm algorithm, void *output, size_t size) {
            return TSQ_CryptoHash(algorithm, c.input, strlen(c.input), c.key, c.key ? strlen(c.key) : 0, output, size);
        };
        std::vector<uint8_t> raw(c.digest.size() / 2);
        char hex[TSQ_SHA256_HEX_SIZE];

        EXPECT_TRUE(hash(c.raw, raw.data(), raw.size()) && hash(c.hex, hex, sizeof hex));
        EXPECT_EQ(hex_text(raw), c.digest);
        EXPECT_EQ(hex, c.digest);
        EXPECT_FALSE(hash(c.raw, raw.data(), raw.size() - 1));
        EXPECT_FALSE(hash(c.hex, hex, c.digest.size()));
    }
}

TEST(Crypto, HashesAFileOrSaysThatItCannot)
{
    char hex[TSQ_SHA1_HEX_SIZE];
    EXPECT_FALSE(TSQ_CryptoHashFile(TSQ_Algorithm::Sha1Hex, "abc", nullptr, 0, hex, sizeof hex));
    TSQ_WriteFile("abc", "abc", 3);
    EXPECT_TRUE(TSQ_CryptoHashFile(TSQ_Algorithm::Sha1Hex, "abc", nullptr, 0, hex, sizeof hex));
    EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Test cases 1 and 3 of McGrew and Viega's description of GCM.
TEST(Crypto, PublishedAesGcmVectorsAndABadTag)
{
    const struct {
        const char *key, *nonce, *plain, *cipher, *tag;
    } CASES[] = {
        {"00000000000000000000000000000000", "000000000000000000000000", "", "", "58e2fccefa7e3061367f1d57a4e7455a"},
        {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
         "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
         "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
         "4d5c2af327cd64a62cf35abd2ba6fab4"},
    };

    for (const auto &c : CASES) {
        AesGcm aes{TSQ_AESGCMCreate(from_hex(c.key).data())};
        std::vector<uint8_t> nonce = from_hex(c.nonce), text = from_hex(c.plain), out(text.size());
        uint8_t tag[TSQ_AESGCM_TAG_SIZE];

        ASSERT_TRUE(TSQ_AESGCMEncrypt(aes, nonce.data(), text.data(), text.size(), tag, text.data()));
        EXPECT_EQ(hex_text(text), c.cipher);
        EXPECT_EQ(hex_text(tag), c.tag);

        EXPECT_TRUE(TSQ_AESGCMDecrypt(aes, nonce.data(), text.data(), text.size(), tag, out.data()));
        EXPECT_EQ(hex_text(out), c.plain);
        tag[15] ^= 1;
        EXPECT_FALSE(TSQ_AESGCMDecrypt(aes, nonce.data(), text.data(), text.size(), tag, out.data()));
    }
}

// RFC 4648.
TEST(Crypto, PublishedBase64Vectors)
{
    const char *ENCODED[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    for (size_t size = 0; size < std::size(ENCODED); size++) {
        char text[9];
        EXPECT_TRUE(TSQ_BytesToBase64("foobar", size, text, sizeof text));
        EXPECT_STREQ(text, ENCODED[size]);
    }
}

TEST(Crypto, BadHexIsReported)
{
    LogCapture log;
    uint8_t bytes[2];
    char hex[4];
    EXPECT_FALSE(TSQ_HexToBytes("0g", bytes, sizeof bytes));
    EXPECT_FALSE(TSQ_HexToBytes("00000", bytes, sizeof bytes));
    EXPECT_TRUE(TSQ_HexToBytes("aBc", bytes, sizeof bytes));
    EXPECT_EQ(hex_text(bytes), "abc0");
    EXPECT_FALSE(TSQ_BytesToHex(bytes, sizeof bytes, hex, sizeof hex));
    EXPECT_STREQ(hex, "ab");

    EXPECT_EQ(log.lines,
              (Lines{"TSQ_HexToBytes: Invalid hex character 103", "TSQ_HexToBytes: 'bytes' not large enough, truncated",
                     "TSQ_BytesToHex: 'hex' not large enough, truncated"}));
}

TEST(Crypto, RandomNumbersFillAHalfOpenRange)
{
    std::set<uint32_t> seen;
    for (int i = 0; i < 1000; i++)
        seen.insert(TSQ_GetRandomUInt(5, 8));
    EXPECT_EQ(seen, (std::set<uint32_t>{5, 6, 7}));
    EXPECT_EQ(TSQ_GetRandomUInt(5, 5), 5u);
}
