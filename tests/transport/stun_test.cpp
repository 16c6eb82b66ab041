#include "transport/stun.h"

#include "tesqua/text.h"
#include "tests/support/hex.h"

#include <gtest/gtest.h>

namespace {

// RFC 5769, sections 2.1 to 2.3.
constexpr const char *PASSWORD = "VOkJxbRl1RmTxUk/WvJxBt";
const std::string TRANSACTION = "2112a442 b7e7a701 bc34d686 fa87dfae";
const std::string MAPPED_V4 = "00200008 0001a147 e112a643";
const std::string MAPPED_V6 = "00200014 0002a147 0113a9fa a5d3f179 bc25f4b5 bed2b9d9";
const std::string SOFTWARE = "8022000b 74657374 20766563 746f7220";
const std::string REQUEST =
    "00010058" + TRANSACTION +
    "80220010 5354554e 20746573 7420636c 69656e74 00240004 6e0001ff 80290008 932ff9b1 51263b36 00060009 6576746a"
    "3a683676 59202020 00080014 9aeaa70c bfd8cb56 781ef2b5 b2d3f249 c1b571a2 80280004 e57a3bcf";
const std::string RESPONSE_V4 = "0101003c" + TRANSACTION + SOFTWARE + MAPPED_V4 +
                                "00080014 2b91f599 fd9e90c3 8c7489f9 2af9ba53 f06be7d7 80280004 c07d4c96";
const std::string RESPONSE_V6 = "01010048" + TRANSACTION + SOFTWARE + MAPPED_V6 +
                                "00080014 a382954e 4be67bf1 1784c97c 8292c275 bfe3ed41 80280004 c8fb0b4c";
const std::string VECTORS[] = {REQUEST, RESPONSE_V4, RESPONSE_V6};

Endpoint endpoint(const char *address_hex)
{
    Endpoint endpoint{.port = 32853};
    std::ranges::copy(from_hex(address_hex), endpoint.ip.bytes.begin());
    return endpoint;
}

const Endpoint PUBLISHED_V4 = endpoint("00000000 00000000 0000ffff c0000201");
const Endpoint PUBLISHED_V6 = endpoint("20010db8 12345678 00112233 44556677");

// A message of the given type and attributes, with its length field filled in.
std::vector<uint8_t> message(const char *type, const std::string &attributes)
{
    return from_hex(format_text("%s%04zx", type, from_hex(attributes).size()) + TRANSACTION + attributes);
}

TEST(Stun, ThePublishedVectorsPassAndNothingNearThemDoes)
{
    for (const std::string &vector : VECTORS) {
        std::vector<uint8_t> message = from_hex(vector);
        EXPECT_TRUE(stun_check_integrity(message, PASSWORD));
        EXPECT_FALSE(stun_check_integrity(message, "another"));

        for (size_t i = 0; i < message.size(); i++) {
            EXPECT_FALSE(stun_check_integrity(Bytes{message}.first(i), PASSWORD)) << i;
            message[i] ^= 0x10;
            EXPECT_FALSE(stun_check_integrity(message, PASSWORD)) << i;
            message[i] ^= 0x10;
        }

        message.insert(message.end(), 4, 0);
        EXPECT_FALSE(stun_check_integrity(message, PASSWORD));
        message[3] += 4;
        EXPECT_FALSE(stun_check_integrity(message, PASSWORD));
    }
}

TEST(Stun, OurLongestCheckPassesOurOwnTest)
{
    MorvekCreds own, peer;
    std::ranges::fill(std::span{own.ice_ufrag}.first(sizeof own.ice_ufrag - 1), 'o');
    std::ranges::fill(std::span{peer.ice_ufrag}.first(sizeof peer.ice_ufrag - 1), 'p');
    copy_text(peer.ice_pwd, PASSWORD);

    StunBuffer buffer;
    const Bytes check = stun_write_check(buffer, stun_random_transaction(), own, peer);
    ASSERT_FALSE(check.empty());
    EXPECT_TRUE(stun_check_integrity(check, PASSWORD));
}

TEST(Stun, AServersAnswerGivesItsAddressAmongOtherAttributes)
{
    const std::string fingerprinted = RESPONSE_V4.substr(0, RESPONSE_V4.size() - 8);
    const std::pair<std::vector<uint8_t>, std::optional<Endpoint>> cases[] = {
        // What the rig's server and the operator's send, taken by their size whatever their length field says.
        {message("0101", MAPPED_V4), PUBLISHED_V4},
        {message("0101", MAPPED_V6), PUBLISHED_V6},
        {from_hex("01010000" + TRANSACTION + MAPPED_V4), PUBLISHED_V4},
        {from_hex("01010010" + TRANSACTION + MAPPED_V4), PUBLISHED_V4},
        {from_hex("01010000" + TRANSACTION + MAPPED_V6), PUBLISHED_V6},
        {from_hex("0101ffff" + TRANSACTION + MAPPED_V6), PUBLISHED_V6},
        // What standard servers send, in any order, with a FINGERPRINT or without one.
        {from_hex(RESPONSE_V4), PUBLISHED_V4},
        {from_hex(RESPONSE_V6), PUBLISHED_V6},
        {message("0101", MAPPED_V4 + SOFTWARE), PUBLISHED_V4},
        {message("0101", "80200004 00000000" + MAPPED_V6 + "00010008 00010001 c0000201"), PUBLISHED_V6},
        // The first counts, and none after MESSAGE-INTEGRITY.
        {message("0101", MAPPED_V4 + MAPPED_V6), PUBLISHED_V4},
        {message("0101", "00080014 00000000 00000000 00000000 00000000 00000000" + MAPPED_V4), std::nullopt},
        // Wrong frames.
        {message("0001", MAPPED_V4), std::nullopt},
        {message("0101", SOFTWARE), std::nullopt},
        {from_hex("0101000c 2112a443" + TRANSACTION.substr(8) + MAPPED_V4), std::nullopt},
        {from_hex("01010000" + TRANSACTION + MAPPED_V4 + "00000000"), std::nullopt},
        {from_hex("0101000c" + TRANSACTION + MAPPED_V4 + "00000000"), std::nullopt},
        {from_hex("0101000e" + TRANSACTION + MAPPED_V4 + "0000"), std::nullopt},
        {message("0101", "00200007 0001a147 e112a6"), std::nullopt},
        {message("0101", "00200008 0003a147 e112a643"), std::nullopt},
        {message("0101", "00200014 0001a147 0113a9fa a5d3f179 bc25f4b5 bed2b9d9"), std::nullopt},
        // Nothing after FINGERPRINT, whose value must be right.
        {from_hex(fingerprinted.substr(0, 4) + "0040" + fingerprinted.substr(8) + "c07d4c96 00000000"), std::nullopt},
        {from_hex(fingerprinted + "c07d4c97"), std::nullopt},
    };
    for (const auto &[answer, address] : cases)
        EXPECT_EQ(stun_parse_server_answer(answer), address) << Bytes{answer}.size();
}

TEST(Stun, AHeaderWithoutTheMagicCookieIsRefused)
{
    for (const std::string &vector : VECTORS) {
        std::vector<uint8_t> message = from_hex(vector);
        EXPECT_TRUE(stun_parse_header(message));
        message[7] ^= 1;
        EXPECT_FALSE(stun_parse_header(message));
        EXPECT_FALSE(stun_parse_server_answer(message));
    }
    EXPECT_FALSE(stun_parse_header(from_hex("00010000 2112a442 b7e7a701 bc34d686 fa87df")));
}

TEST(Stun, OurAnswerIsAsPublished)
{
    for (const auto &[attribute, address] : {std::pair{MAPPED_V4, PUBLISHED_V4}, std::pair{MAPPED_V6, PUBLISHED_V6}}) {
        const std::vector<uint8_t> answer = message("0101", attribute);
        StunBuffer buffer;
        const Bytes ours = stun_write_answer(buffer, stun_parse_header(answer)->transaction, address, PASSWORD);
        EXPECT_TRUE(std::ranges::equal(ours.subspan(4, answer.size() - 4), Bytes{answer}.subspan(4)));
        EXPECT_TRUE(stun_check_integrity(ours, PASSWORD));
        EXPECT_EQ(stun_parse_server_answer(ours), address);
    }
}

} // namespace
