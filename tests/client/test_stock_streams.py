"""Streams of encoders at their stock settings, packet by packet as a stream's thread decodes them."""

import re

import pytest

from rig.clips import make_clip, visible_planes
from rig.media import ffprobe
from rig.probe import Probe
from rig.sdk import FFMPEG

DECODED, ACCEPTED = 0, 1001
HEADER = "status format chroma width height pitch rows full_range ten_bit".split()

STOCK = ()
KEYS = ("-g", 16)  # with H.265's open groups of pictures: a leading picture refers to those of the group before
TEMPORAL_LAYERS = ("-x265-params", "temporal-layers=3")
# Messages of supplemental information on every packet: buffering periods on key pictures, and timing on all.
TIMED = (*KEYS, "-x264-params", "nal-hrd=vbr", "-b:v", "300k", "-bufsize", "300k")


def messages_first(unit):
    """The access unit with its H.264 messages of supplemental information ahead of its parameter sets, as H.264
    allows."""
    units = [b"\x00\x00\x00\x01" + unit for unit in re.split(rb"\x00\x00\x00?\x01", unit) if unit]
    return b"".join(sorted(units, key=lambda unit: unit[4] & 0x1F != 6))


def assert_every_packet_gives_its_picture(machine, tmp_path, clip, units, prepared=False):
    stream, unit, planes = tmp_path / "stream", tmp_path / "unit", tmp_path / "planes"
    stream.write_bytes(b"".join(units))
    (held,) = map(int, ffprobe(stream, "stream=has_b_frames"))

    decoder = Probe(machine, "client/decoder_probe", "stream", FFMPEG, hooks=("avutil-56", "avcodec-58"))
    if prepared:
        assert decoder.ask("prepare", FFMPEG) == [1]
    pictures = []
    for index, data in enumerate(units):
        unit.write_bytes(data)
        header = dict(zip(HEADER, decoder.ask("decode", unit, planes)))
        assert header["status"] == (ACCEPTED if index < held else DECODED), f"packet {index}"
        if header["status"] == DECODED:
            pictures.append(b"".join(plane.tobytes() for plane in visible_planes(header, planes.read_bytes())))
    assert pictures == clip.pictures[: len(units) - held]


@pytest.mark.parametrize(
    "codec, pixels, settings",
    [
        ("h264", "yuv420p", STOCK),
        ("h264", "yuv420p", KEYS),
        ("hevc", "yuv420p", STOCK),
        ("hevc", "yuv420p", KEYS),
        ("hevc", "yuv420p", TEMPORAL_LAYERS),
        ("hevc", "yuv444p", STOCK),
        ("hevc", "yuv420p10le", STOCK),
    ],
)
def test_every_packet_gives_its_picture(machine, tmp_path, codec, pixels, settings):
    clip = make_clip(codec, pixels, width=320, height=240, count=40, settings=settings)
    assert_every_packet_gives_its_picture(machine, tmp_path, clip, clip.units)


# As the first stream's thread does once it has announced the stream; the first parameter set then starts what was
# made ready.
@pytest.mark.parametrize("codec", ["h264", "hevc"])
def test_a_row_made_ready_ahead_decodes_every_packet(machine, tmp_path, codec):
    clip = make_clip(codec, "yuv420p", width=320, height=240, count=40, settings=KEYS)
    assert_every_packet_gives_its_picture(machine, tmp_path, clip, clip.units, prepared=True)


def test_h264_messages_may_lead_the_parameter_sets(machine, tmp_path):
    clip = make_clip("h264", "yuv420p", width=320, height=240, count=40, settings=TIMED)
    units = list(map(messages_first, clip.units))
    assert units[0][4] == 6 and units != clip.units
    assert_every_packet_gives_its_picture(machine, tmp_path, clip, units)
