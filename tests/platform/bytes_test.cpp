#include "tesqua/bytes.h"

#include <gtest/gtest.h>

#include <array>

TEST(Bytes, NumbersAreWrittenAndReadInTheirByteOrder)
{
    std::array<uint8_t, 9> buffer{};
    ByteWriter out{buffer};
    out.u16be(0x0102);
    out.u32le(0x06050403);
    out.big_endian(0x070809, 3);
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(buffer, (std::array<uint8_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    ByteReader in{buffer};
    EXPECT_EQ(in.u16le(), 0x0201);
    EXPECT_EQ(in.u32be(), 0x03040506u);
    EXPECT_EQ(in.rest().size(), 3u);
    EXPECT_TRUE(in.ok());
}

TEST(Bytes, PassingTheEndFailsForGood)
{
    std::array<uint8_t, 3> buffer{1, 2, 3};
    ByteReader in{buffer};
    in.skip(1);
    EXPECT_TRUE(in.bytes(SIZE_MAX).empty());
    EXPECT_EQ(in.u8(), 0);
    EXPECT_FALSE(in.ok());

    ByteWriter out{buffer};
    out.u32be(0);
    out.u8(0);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(buffer, (std::array<uint8_t, 3>{1, 2, 3}));
}
