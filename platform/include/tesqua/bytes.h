// The one checked reader and writer of outside bytes. Neither touches memory past its end: the first access that
// would makes ok() false for good, and reads give zeros from then on. So a parser checks once, at its end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

inline Bytes bytes_of(std::string_view text)
{
    return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

inline std::string_view text_of(Bytes bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

class ByteReader {
public:
    explicit ByteReader(Bytes data) : data_(data) {}

    bool ok() const { return ok_; }
    size_t position() const { return position_; }
    size_t remaining() const { return data_.size() - position_; }

    // The next count bytes, in place; empty when there are fewer.
    Bytes bytes(size_t count)
    {
        ok_ = ok_ && count <= remaining();
        position_ = ok_ ? position_ + count : data_.size();
        return ok_ ? data_.subspan(position_ - count, count) : Bytes{};
    }
    Bytes rest() { return bytes(remaining()); }
    void skip(size_t count) { bytes(count); }
    void copy_to(MutableBytes out) { std::ranges::copy(bytes(out.size()), out.begin()); }

    uint8_t u8() { return static_cast<uint8_t>(big_endian(1)); }
    uint16_t u16be() { return static_cast<uint16_t>(big_endian(2)); }
    uint32_t u32be() { return static_cast<uint32_t>(big_endian(4)); }
    uint64_t u64be() { return big_endian(8); }
    uint16_t u16le() { return static_cast<uint16_t>(little_endian(2)); }
    uint32_t u32le() { return static_cast<uint32_t>(little_endian(4)); }
    uint64_t u64le() { return little_endian(8); }

    // Numbers of any width up to 8 bytes.
    uint64_t big_endian(size_t width)
    {
        uint64_t value = 0;
        for (uint8_t byte : bytes(width))
            value = value << 8 | byte;
        return value;
    }
    uint64_t little_endian(size_t width)
    {
        Bytes field = bytes(width);
        uint64_t value = 0;
        for (size_t i = 0; i < field.size(); i++)
            value |= uint64_t{field[i]} << 8 * i;
        return value;
    }

private:
    Bytes data_;
    size_t position_ = 0;
    bool ok_ = true;
};

class ByteWriter {
public:
    explicit ByteWriter(MutableBytes buffer) : buffer_(buffer) {}

    bool ok() const { return ok_; }
    size_t size() const { return size_; }
    size_t remaining() const { return buffer_.size() - size_; }
    MutableBytes written() const { return buffer_.first(size_); }

    // Claims the next count bytes, to be filled now or later (a length field, say); empty when they don't fit.
    MutableBytes reserve(size_t count)
    {
        ok_ = ok_ && count <= remaining();
        if (!ok_)
            return {};
        size_ += count;
        return buffer_.subspan(size_ - count, count);
    }
    void bytes(Bytes data)
    {
        MutableBytes field = reserve(data.size());
        std::copy_n(data.begin(), field.size(), field.begin());
    }
    void text(std::string_view text) { bytes(bytes_of(text)); }
    void zeros(size_t count) { std::ranges::fill(reserve(count), uint8_t{0}); }

    void u8(uint8_t value) { big_endian(value, 1); }
    void u16be(uint16_t value) { big_endian(value, 2); }
    void u32be(uint32_t value) { big_endian(value, 4); }
    void u64be(uint64_t value) { big_endian(value, 8); }
    void u16le(uint16_t value) { little_endian(value, 2); }
    void u32le(uint32_t value) { little_endian(value, 4); }
    void u64le(uint64_t value) { little_endian(value, 8); }

    void big_endian(uint64_t value, size_t width)
    {
        MutableBytes field = reserve(width);
        for (size_t i = field.size(); i-- > 0; value >>= 8)
            field[i] = static_cast<uint8_t>(value);
    }
    void little_endian(uint64_t value, size_t width)
    {
        for (uint8_t &byte : reserve(width)) {
            byte = static_cast<uint8_t>(value);
            value >>= 8;
        }
    }

private:
    MutableBytes buffer_;
    size_t size_ = 0;
    bool ok_ = true;
};
