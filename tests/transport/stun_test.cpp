#include "transport/stun.h"

#include "tests/support/hex.h"

#include <gtest/gtest.h>

namespace {

// RFC 5769, sections 2.1 to 2.3.
constexpr const char *PASSWORD = "VOkJxbRl1RmTxUk/WvJxBt";
const std::string TRANSACTION = "2112a442 b7e7a701 bc34d686 fa87dfae";
const std::string MAPPED_V4 = "00200008 0001a147 e112a643";
const std::string MAPPED_V6 = "00200014 0002a147 0113a9fa a5d3f179 bc25f4b5 bed2b9d9";
const std::string SOFTWARE = "8022000b 74657374 20766563 746f7220";
const std::string VECTORS[] = {
    "00010058" + TRANSACTION +
        "80220010 5354554e 20746573 7420636c 69656e74 00240004 6e0001ff 80290008 932ff9b1 51263b36 00060009 6576746a"
        "3a683676 59202020 00080014 9aeaa70c bfd8cb56 781ef2b5 b2d3f249 c1b571a2 80280004 e57a3bcf",
    "0101003c" + TRANSACTION + SOFTWARE + MAPPED_V4 +
        "00080014 2b91f599 fd9e90c3 8c7489f9 2af9ba53 f06be7d7 80280004 c07d4c96",
    "01010048" + TRANSACTION + SOFTWARE + MAPPED_V6 +
        "00080014 a382954e 4be67bf1 1784c97c 8292c275 bfe3ed41 80280004 c8fb0b4c",
};

Endpoint endpoint(const char *address_hex)
{
    Endpoint endpoint{.port = 32853};
    std::ranges::copy(from_hex(address_hex), endpoint.ip.bytes.begin());
    return endpoint;
}

TEST(Stun, ThePublishedVectorsPassAndNothingNearThemDoes)
{
    for (const std::string &vector : VECTORS) {
        std::vector<uint8_t> message = from_hex(vector);
        EXPECT_TRUE(stun_check_integrity(message, PASSWORD));
        EXPECT_FALSE(stun_check_integrity(message, "another"));

        for (size_t i = 0; i < message.size(); i++) {
            EXPECT_FALSE(stun_check_integrity(Bytes{message}.first(i), PASSWORD)) << i;
            const bool length_field = i == 2 || i == 3; // is worked out afresh
            message[i] ^= 0x10;
            EXPECT_EQ(stun_check_integrity(message, PASSWORD), length_field) << i;
            message[i] ^= 0x10;
        }

        message.resize(257);
        EXPECT_FALSE(stun_check_integrity(message, PASSWORD));
    }
}

TEST(Stun, AddressesAreReadAndWrittenAsPublished)
{
    const std::pair<std::string, Endpoint> cases[] = {
        {MAPPED_V4, endpoint("00000000 00000000 0000ffff c0000201")},
        {MAPPED_V6, endpoint("20010db8 12345678 00112233 44556677")},
    };
    for (const auto &[attribute, address] : cases) {
        const std::vector<uint8_t> answer = from_hex("01010000" + TRANSACTION + attribute);
        EXPECT_EQ(stun_parse_server_answer(answer), address);
        EXPECT_FALSE(stun_parse_server_answer(Bytes{answer}.first(answer.size() - 1)));
        EXPECT_FALSE(stun_parse_server_answer(from_hex("01010000" + TRANSACTION + attribute + SOFTWARE)));
        EXPECT_FALSE(stun_parse_server_answer(from_hex("00010000" + TRANSACTION + attribute)));

        StunBuffer buffer;
        const Bytes ours = stun_write_answer(buffer, stun_parse_header(answer)->transaction, address, PASSWORD);
        EXPECT_TRUE(std::ranges::equal(ours.subspan(4, answer.size() - 4), Bytes{answer}.subspan(4)));
        EXPECT_TRUE(stun_check_integrity(ours, PASSWORD));
    }
}

} // namespace
