#include "media/mp4.h"

#include "core/log.h"
#include "core/status.h"
#include "media/audio_coder.h"
#include "media/h26x.h"
#include "tesqua/bytes.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

namespace {

constexpr size_t VIDEO_BUFFER_SIZE = 4 * 1024 * 1024;
constexpr size_t AUDIO_BUFFER_SIZE = 1024 * 1024;

constexpr uint32_t VIDEO_TIMESCALE = 90000;
constexpr uint32_t AUDIO_MOVIE_TIMESCALE = 1000;
constexpr uint32_t TRACK_ID = 1;

constexpr uint32_t FIXED_ONE = 0x10000; // 16.16
constexpr uint16_t FULL_VOLUME = 0x100; // 8.8
constexpr uint16_t LANGUAGE_UND = 0x55C4;

constexpr uint32_t SAMPLE_INDEPENDENT = 0x02000000;
constexpr uint32_t SAMPLE_DEPENDENT = 0x01010000;

// From the start of a fragment to its data.
constexpr uint32_t VIDEO_DATA_OFFSET = 128;
constexpr uint32_t AUDIO_DATA_OFFSET = 108;

// Writes the box's header now, and its size when it goes out of scope.
class Box {
public:
    Box(ByteWriter &out, std::string_view type) : out_(out), start_(out.size()), size_field_(out.reserve(4))
    {
        out.text(type);
    }
    Box(ByteWriter &out, std::string_view type, uint8_t version, uint32_t flags) : Box(out, type)
    {
        out.u8(version);
        out.big_endian(flags, 3);
    }
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;
    ~Box() { ByteWriter{size_field_}.u32be(static_cast<uint32_t>(out_.size() - start_)); }

private:
    ByteWriter &out_;
    size_t start_;
    MutableBytes size_field_;
};

void write_words(ByteWriter &out, std::initializer_list<uint32_t> words)
{
    for (uint32_t word : words)
        out.u32be(word);
}

// A box of version 0 that holds nothing but 32-bit fields.
void write_box(ByteWriter &out, std::string_view type, uint32_t flags, std::initializer_list<uint32_t> words)
{
    Box box{out, type, 0, flags};
    write_words(out, words);
}

void write_unity_matrix(ByteWriter &out)
{
    write_words(out, {FIXED_ONE, 0, 0, 0, FIXED_ONE, 0, 0, 0, 0x40000000});
}

void write_ftyp(ByteWriter &out, uint32_t minor_version, std::initializer_list<std::string_view> compatible)
{
    Box ftyp{out, "ftyp"};
    out.text("isom");
    out.u32be(minor_version);
    for (std::string_view brand : compatible)
        out.text(brand);
}

void write_mvhd(ByteWriter &out, uint32_t timescale)
{
    Box mvhd{out, "mvhd", 0, 0};
    write_words(out, {0, 0, timescale, 0, FIXED_ONE}); // Created, modified, timescale, duration, rate.
    out.u16be(FULL_VOLUME);
    out.zeros(10);
    write_unity_matrix(out);
    out.zeros(24);
    out.u32be(TRACK_ID + 1);
}

void write_hdlr(ByteWriter &out, std::string_view handler, std::string_view maker, std::string_view name)
{
    Box hdlr{out, "hdlr", 0, 0};
    out.zeros(4);
    out.text(handler);
    out.text(maker);
    out.zeros(12 - maker.size());
    out.text(name);
    out.u8(0);
}

struct Track {
    uint16_t alternate_group = 0;
    uint16_t volume = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t created = 0;
    uint32_t modified = 0;
    uint32_t timescale = 0;
    std::string_view handler;
    std::string_view name;
};

void write_tkhd(ByteWriter &out, const Track &track)
{
    constexpr uint32_t ENABLED_IN_MOVIE = 3;

    Box tkhd{out, "tkhd", 0, ENABLED_IN_MOVIE};
    write_words(out, {0, 0, TRACK_ID, 0, 0, 0, 0}); // Created, modified, id; then no duration.
    out.u16be(0);                                   // Layer.
    out.u16be(track.alternate_group);
    out.u16be(track.volume);
    out.zeros(2);
    write_unity_matrix(out);
    write_words(out, {track.width * FIXED_ONE, track.height * FIXED_ONE});
}

void write_mdhd(ByteWriter &out, const Track &track)
{
    Box mdhd{out, "mdhd", 0, 0};
    write_words(out, {track.created, track.modified, track.timescale, 0});
    out.u16be(LANGUAGE_UND);
    out.zeros(2);
}

void write_dinf(ByteWriter &out)
{
    constexpr uint32_t SELF_CONTAINED = 1;

    Box dinf{out, "dinf"};
    Box dref{out, "dref", 0, 0};
    out.u32be(1);
    write_box(out, "url ", SELF_CONTAINED, {});
}

// The samples are all in fragments, so the tables behind the one sample entry are empty.
void write_trak(ByteWriter &out, const Track &track, auto write_sample_entry)
{
    Box trak{out, "trak"};
    write_tkhd(out, track);

    Box mdia{out, "mdia"};
    write_mdhd(out, track);
    write_hdlr(out, track.handler, "", track.name);

    Box minf{out, "minf"};
    if (track.handler == "vide")
        write_box(out, "vmhd", 1, {0, 0});
    else
        write_box(out, "smhd", 0, {0});
    write_dinf(out);

    Box stbl{out, "stbl"};
    {
        Box stsd{out, "stsd", 0, 0};
        out.u32be(1);
        write_sample_entry();
    }
    write_box(out, "stts", 0, {0});
    write_box(out, "stsc", 0, {0});
    write_box(out, "stsz", 0, {0, 0});
    write_box(out, "stco", 0, {0});
}

void write_mvex(ByteWriter &out)
{
    Box mvex{out, "mvex"};
    write_box(out, "trex", 0, {TRACK_ID, 1, 0, 0, 0});
}

struct ParameterSets {
    Bytes sps;
    Bytes pps;
};

void write_avcc(ByteWriter &out, const ParameterSets &sets)
{
    Box avcc{out, "avcC"};
    out.u8(1);
    out.bytes(sets.sps.subspan(1, 3)); // Profile, compatibility, level.
    out.u8(0xFF);                      // Lengths take four bytes.
    out.u8(0xE1);                      // One sequence parameter set.
    out.u16be(static_cast<uint16_t>(sets.sps.size()));
    out.bytes(sets.sps);
    out.u8(1);
    out.u16be(static_cast<uint16_t>(sets.pps.size()));
    out.bytes(sets.pps);
}

void write_avc1(ByteWriter &out, const ParameterSets &sets, uint16_t width, uint16_t height)
{
    constexpr std::string_view COMPRESSOR = "videojs-contrib-hls";
    constexpr uint32_t DPI = 72 * FIXED_ONE;

    Box avc1{out, "avc1"};
    out.zeros(6);
    out.u16be(1); // Data reference.
    out.zeros(16);
    out.u16be(width);
    out.u16be(height);
    write_words(out, {DPI, DPI, 0});
    out.u16be(1); // Frames per sample.
    out.u8(COMPRESSOR.size());
    out.text(COMPRESSOR);
    out.zeros(31 - COMPRESSOR.size());
    out.u16be(24); // Depth.
    out.u16be(0xFFFF);
    write_avcc(out, sets);

    Box btrt{out, "btrt"};
    write_words(out, {1875072, 3000000, 3000000}); // Buffer size, highest and average bit rate.
}

int32_t mp4_stsd(Bytes access_unit, ParameterSets &sets)
{
    NalInfo vps, sps, pps;
    if (const int32_t status = h26x_extradata(access_unit, vps, sps, pps))
        return log_failure(status);

    sets = {h26x_nal_bytes(access_unit, sps), h26x_nal_bytes(access_unit, pps)};
    if (sets.sps.size() < 4 || std::max(sets.sps.size(), sets.pps.size()) > UINT16_MAX)
        return log_failure(MORVEK_ERR_NO_START_CODE);
    return MORVEK_OK;
}

int32_t mp4_init_segment(ByteWriter &out, Bytes access_unit, uint16_t width, uint16_t height)
{
    ParameterSets sets;
    if (const int32_t status = mp4_stsd(access_unit, sets))
        return status;

    const Track track{.width = width,
                      .height = height,
                      .created = 2,
                      .modified = 3,
                      .timescale = VIDEO_TIMESCALE,
                      .handler = "vide",
                      .name = "morvek"};

    write_ftyp(out, 1, {"isom", "iso2", "avcl", "iso6", "mp41"});
    Box moov{out, "moov"};
    write_mvhd(out, VIDEO_TIMESCALE);
    write_trak(out, track, [&] { write_avc1(out, sets, width, height); });
    write_mvex(out);
    return MORVEK_OK;
}

void for_each_picture(Bytes access_unit, auto visit)
{
    for (;;) {
        NalInfo nal{.codec = NalCodec::H264, .nal_class = NalClass::Picture};
        if (h26x_next_nal(access_unit, nal) != MORVEK_OK)
            return;
        visit(h26x_nal_bytes(access_unit, nal));
        access_unit = access_unit.subspan(nal.offset + nal.length);
    }
}

struct VideoSample {
    uint64_t decode_time = 0;
    uint32_t duration = 0;
    bool key = false;
};

void mp4_video_fragment(ByteWriter &out, uint32_t sequence, const VideoSample &sample, Bytes access_unit)
{
    constexpr uint32_t TFHD_DESCRIPTION_AND_DEFAULTS = 0x3A;
    constexpr uint32_t TRUN_OFFSET_AND_ALL_SAMPLE_FIELDS = 0xF01;

    uint32_t size = 0;
    for_each_picture(access_unit, [&](Bytes picture) { size += static_cast<uint32_t>(4 + picture.size()); });

    {
        Box moof{out, "moof"};
        write_box(out, "mfhd", 0, {sequence});

        Box traf{out, "traf"};
        write_box(out, "tfhd", TFHD_DESCRIPTION_AND_DEFAULTS, {TRACK_ID, 1, 0, 0, 0});
        {
            Box tfdt{out, "tfdt", 1, 0};
            out.u64be(sample.decode_time);
        }
        // Pictures are never reordered, so each is shown at its decode time.
        write_box(out, "trun", TRUN_OFFSET_AND_ALL_SAMPLE_FIELDS,
                  {1, VIDEO_DATA_OFFSET, sample.duration, size, sample.key ? SAMPLE_INDEPENDENT : SAMPLE_DEPENDENT, 0});
    }

    Box mdat{out, "mdat"};
    for_each_picture(access_unit, [&](Bytes picture) {
        out.u32be(static_cast<uint32_t>(picture.size()));
        out.bytes(picture);
    });
}

uint64_t to_ticks(double ms, uint32_t timescale)
{
    return static_cast<uint64_t>(std::max(ms, 0.0) * timescale / 1000);
}

// Follows the clock, within the steps that a player takes for one stream.
VideoSample time_video(const Mp4VideoWriter &writer, double now_ms, bool key)
{
    constexpr uint64_t LEAST_STEP = VIDEO_TIMESCALE / 1000;
    const uint64_t least_duration = to_ticks(MP4_VIDEO_MIN_DURATION_MS, VIDEO_TIMESCALE);

    VideoSample sample{.decode_time = to_ticks(now_ms, VIDEO_TIMESCALE), .key = key};
    uint64_t step = least_duration;
    if (writer.decode_time) {
        const uint64_t previous = *writer.decode_time;
        const uint64_t longest_step = 2 * std::max(uint64_t{writer.duration}, least_duration) - LEAST_STEP;
        sample.decode_time = std::clamp(sample.decode_time, previous + LEAST_STEP, previous + longest_step);
        step = sample.decode_time - previous;
    }
    sample.duration = static_cast<uint32_t>(std::max(step, least_duration));
    return sample;
}

void write_opus_entry(ByteWriter &out)
{
    Box opus{out, "Opus"};
    out.zeros(6);
    out.u16be(1); // Data reference.
    out.zeros(8);
    out.u16be(AUDIO_CHANNELS);
    out.u16be(16); // Bits per sample.
    out.zeros(4);
    out.u32be(AUDIO_SAMPLE_RATE * FIXED_ONE);

    Box dops{out, "dOps"};
    out.u8(0); // Version.
    out.u8(AUDIO_CHANNELS);
    out.u16be(0); // Pre-skip.
    out.u32be(AUDIO_SAMPLE_RATE);
    out.u16be(0); // Gain.
    out.u8(0);    // Channel mapping family.
}

void write_tool_name(ByteWriter &out)
{
    constexpr uint32_t DATA_UTF8 = 1;

    Box udta{out, "udta"};
    Box meta{out, "meta", 0, 0};
    write_hdlr(out, "mdir", "appl", "");

    Box ilst{out, "ilst"};
    Box item{out, "\xA9too"};
    Box data{out, "data", 0, DATA_UTF8};
    out.zeros(4); // Locale.
    out.text("Lavf58.27.103");
}

void mp4_audio_init_segment(ByteWriter &out)
{
    const Track track{.alternate_group = 1,
                      .volume = FULL_VOLUME,
                      .timescale = AUDIO_SAMPLE_RATE,
                      .handler = "soun",
                      .name = "SoundHandler"};

    write_ftyp(out, 512, {"isom", "iso2", "iso6", "mp41"});
    Box moov{out, "moov"};
    write_mvhd(out, AUDIO_MOVIE_TIMESCALE);
    write_trak(out, track, [&] { write_opus_entry(out); });
    write_mvex(out);
    write_tool_name(out);
}

void mp4_audio_fragment(ByteWriter &out, uint32_t sequence, uint64_t decode_time, Bytes packet, uint32_t frames)
{
    constexpr uint32_t TFHD_DEFAULTS = 0x38;
    constexpr uint32_t TRUN_OFFSET = 1;

    {
        Box moof{out, "moof"};
        write_box(out, "mfhd", 0, {sequence});

        Box traf{out, "traf"};
        write_box(out, "tfhd", TFHD_DEFAULTS,
                  {TRACK_ID, frames, static_cast<uint32_t>(packet.size()), SAMPLE_INDEPENDENT});
        {
            Box tfdt{out, "tfdt", 1, 0};
            out.u64be(decode_time);
        }
        write_box(out, "trun", TRUN_OFFSET, {1, AUDIO_DATA_OFFSET});
    }

    Box mdat{out, "mdat"};
    out.bytes(packet);
}

// Opus packets of one CELT frame whose first symbol, the silence flag, is set: configurations 19 down to 16 are the
// full-band CELT frames of 20, 10, 5 and 2.5 ms, and 0x04 marks stereo.
constexpr struct {
    uint32_t frames;
    std::array<uint8_t, 3> packet;
} SILENCE[] = {
    {960, {19 << 3 | 0x04, 0xFF, 0xFE}},
    {480, {18 << 3 | 0x04, 0xFF, 0xFE}},
    {240, {17 << 3 | 0x04, 0xFF, 0xFE}},
    {120, {16 << 3 | 0x04, 0xFF, 0xFE}},
};

// Silent fragments from `decode_time` up to `until`, or to within the shortest of them, and at most
// MP4_AUDIO_LONGEST_FILL_MS of them.
void fill_with_silence(ByteWriter &out, uint32_t &sequence, uint64_t &decode_time, uint64_t until)
{
    const uint64_t longest = to_ticks(MP4_AUDIO_LONGEST_FILL_MS, AUDIO_SAMPLE_RATE);
    const uint64_t end = decode_time + std::min(until - std::min(until, decode_time), longest);
    for (const auto &silence : SILENCE) {
        while (end - decode_time >= silence.frames) {
            mp4_audio_fragment(out, sequence++, decode_time, silence.packet, silence.frames);
            decode_time += silence.frames;
        }
    }
}

} // namespace

int32_t mp4_write_video(Mp4VideoWriter &writer, Bytes access_unit, uint16_t width, uint16_t height, double now_ms,
                        Bytes &out)
{
    out = {};
    NalInfo first{.codec = NalCodec::H264, .want_length = false};
    if (const int32_t status = h26x_next_nal(access_unit, first))
        return log_failure(status);

    writer.buffer.resize(VIDEO_BUFFER_SIZE);
    ByteWriter boxes{writer.buffer};

    const bool key = first.type == H264_NAL_SPS;
    if (key) {
        if (const int32_t status = mp4_init_segment(boxes, access_unit, width, height))
            return log_failure(status);
    }

    const VideoSample sample = time_video(writer, now_ms, key);
    mp4_video_fragment(boxes, writer.sequence, sample, access_unit);
    if (!boxes.ok())
        return log_failure(MORVEK_ERR_BUFFER_TOO_SMALL);

    writer.sequence++;
    writer.decode_time = sample.decode_time;
    writer.duration = sample.duration;
    out = boxes.written();
    return MORVEK_OK;
}

int32_t mp4_write_audio(Mp4AudioWriter &writer, Bytes packet, uint32_t frames, double recorded_ms, Bytes &out)
{
    out = {};
    writer.buffer.resize(AUDIO_BUFFER_SIZE);
    ByteWriter boxes{writer.buffer};

    uint32_t sequence = writer.sequence;
    uint64_t decode_time = writer.decode_time;
    const uint64_t recorded = to_ticks(recorded_ms, AUDIO_SAMPLE_RATE);
    if (writer.init_pending) {
        mp4_audio_init_segment(boxes);
        decode_time = std::max(decode_time, recorded);
    } else if (recorded >= decode_time + to_ticks(MP4_AUDIO_BREAK_MS, AUDIO_SAMPLE_RATE)) {
        fill_with_silence(boxes, sequence, decode_time, recorded);
    }
    mp4_audio_fragment(boxes, sequence, decode_time, packet, frames);
    if (!boxes.ok())
        return log_failure(MORVEK_ERR_BUFFER_TOO_SMALL);

    writer.init_pending = false;
    writer.sequence = sequence + 1;
    writer.decode_time = decode_time + frames;
    out = boxes.written();
    return MORVEK_OK;
}
