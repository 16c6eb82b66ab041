#include "transport/device_record.h"

#include "tesqua/bytes.h"

namespace {

enum class RecordKind : uint32_t {
    Pen = 10,
    TabletControl = 11,
    Microphone = 12,
};

void write_kind(ByteWriter &out, RecordKind kind)
{
    out.u32le(static_cast<uint32_t>(kind));
}

void write_record(ByteWriter &out, const PenInput &pen)
{
    write_kind(out, RecordKind::Pen);
    out.u32le(pen.flags);
    out.u16le(pen.x);
    out.u16le(pen.y);
    out.u16le(pen.pressure);
    out.u16le(pen.rotation);
    out.u8(pen.stream);
    out.u8(pen.tilt_x);
    out.u8(pen.tilt_y);
}

PenInput read_pen(ByteReader &in)
{
    return {.flags = in.u32le(),
            .x = in.u16le(),
            .y = in.u16le(),
            .pressure = in.u16le(),
            .rotation = in.u16le(),
            .stream = in.u8(),
            .tilt_x = static_cast<int8_t>(in.u8()),
            .tilt_y = static_cast<int8_t>(in.u8())};
}

void write_record(ByteWriter &out, const TabletControlInput &input)
{
    write_kind(out, RecordKind::TabletControl);
    out.u32le(static_cast<uint32_t>(input.control));
    out.u16le(input.position);
    out.u8(input.tablet);
    out.u8(input.index);
    out.u8(input.state);
}

TabletControlInput read_tablet_control(ByteReader &in)
{
    return {.control = TabletControl{in.u32le()},
            .position = in.u16le(),
            .tablet = in.u8(),
            .index = in.u8(),
            .state = in.u8()};
}

void write_record(ByteWriter &out, const MicrophonePacket &packet)
{
    const Bytes data = packet.data.first(std::min(packet.data.size(), MICROPHONE_DATA_MAX));
    write_kind(out, RecordKind::Microphone);
    out.bytes(data);
    out.zeros(MICROPHONE_DATA_MAX - data.size());
    out.u32le(static_cast<uint32_t>(data.size()));
    out.u32le(packet.opus);
}

std::optional<DeviceRecord> read_microphone(ByteReader &in)
{
    const Bytes field = in.bytes(MICROPHONE_DATA_MAX);
    const uint32_t used = in.u32le();
    const bool opus = in.u8() != 0;
    if (used > field.size())
        return std::nullopt;
    return MicrophonePacket{field.first(used), opus};
}

} // namespace

DeviceRecordBytes device_record_write(const DeviceRecord &record)
{
    DeviceRecordBytes bytes{};
    ByteWriter out{bytes};
    std::visit([&](const auto &body) { write_record(out, body); }, record);
    return bytes;
}

std::optional<DeviceRecord> device_record_parse(Bytes bytes)
{
    if (bytes.size() > DEVICE_RECORD_SIZE)
        return std::nullopt;

    // The reader gives zeros past its end, which is what a short record stands for.
    ByteReader in{bytes};
    switch (RecordKind{in.u32le()}) {
    case RecordKind::Pen:
        return read_pen(in);
    case RecordKind::TabletControl:
        return read_tablet_control(in);
    case RecordKind::Microphone:
        return read_microphone(in);
    }
    return std::nullopt;
}
