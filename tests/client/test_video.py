"""A scripted host sends clips made by FFmpeg."""

import pytest

from rig import control
from rig.clips import NV12, PLANAR8, PLANAR16, make_clip, take_picture
from rig.control import Message, Type
from rig.qdp import VIDEO1, VIDEO2
from rig.sdk import CONNECTED, FFMPEG, NVIDIA, SOFTWARE, events_of
from rig.wait import wait_until

H265, YUV444, RAW_AUDIO, BASE, TEN_BIT = 1, 2, 4, 8, 16
EVERYTHING = dict(decoder_h265=True, decoder_444=True, decoder_10bit=True)


def play(client, peer, clip):
    for index, expected in enumerate(clip.pictures):
        clip.send(peer, index)
        header, picture = take_picture(client)
        assert (header["width"], header["height"]) == (clip.width, clip.height)
        assert picture == expected, f"picture {index} differs"
    return header, client.status()["streams"][0]


def test_ffmpeg_decodes_every_format_exactly(world, machine):
    client = world.client(machine)
    peer, _ = world.scripted_host(client, decoder_index=FFMPEG)
    for codec in "h264", "hevc":
        for pixels in "yuv420p", "yuvj420p", "yuv444p", "yuv420p10le", "yuv444p10le":
            header, info = play(client, peer, make_clip(codec, pixels))
            yuv444, ten_bit, h265 = "444" in pixels, "10" in pixels, codec == "hevc"
            assert (header["format"], header["ten_bit"]) == (PLANAR16 if ten_bit else PLANAR8, ten_bit)
            assert (info["decoder"], info["h265"], info["full_range"]) == ("FFmpeg", h265, "j" in pixels)
            assert not h265 or (info["yuv444"], info["ten_bit"]) == (yuv444, ten_bit)


@pytest.mark.parametrize("decoder, name, format", [(FFMPEG, "FFmpeg", PLANAR8), (SOFTWARE, "Software", NV12)])
def test_a_change_of_size_is_followed(world, machine, decoder, name, format):
    client = world.client(machine)
    peer, _ = world.scripted_host(client, decoder_index=decoder)
    for width, height in (322, 182), (1920, 1080), (640, 368):
        header, info = play(client, peer, make_clip(width=width, height=height, count=3))
        assert (header["format"], info["decoder"], info["width"], info["height"]) == (format, name, width, height)


@pytest.mark.parametrize("ffmpeg, flags", [(True, BASE | H265 | YUV444 | TEN_BIT), (False, BASE)])
def test_the_host_is_asked_for_what_the_best_decoder_has(world, machine, ffmpeg, flags):
    client = world.client(machine, ffmpeg=ffmpeg, raw_audio=True)
    peer, request = world.scripted_host(client, decoder_index=NVIDIA, resolution_x=800, resolution_y=600, **EVERYTHING)
    fixed = dict(_version=1, _max_w=0, _max_h=0, mediaContainer=0, refreshRate=60, _cache_cursor=True)
    assert request == fixed | dict(_flags=flags | RAW_AUDIO, resolutionX=800, resolutionY=600)
    others = {control.expect(peer, Type.STREAM_REQUEST)[1:4] for _ in range(2)}
    assert others == {(1, flags | RAW_AUDIO, 0), (2, flags | RAW_AUDIO, 0)}
    assert client.status()["refused_444"] == [not ffmpeg] * 3
    assert play(client, peer, make_clip())[1]["decoder"] == ("FFmpeg" if ffmpeg else "Software")


def test_changed_settings_restart_the_stream_with_another_decoder(world, machine):
    client, clip = world.client(machine), make_clip()
    peer, _ = world.scripted_host(client, decoder_index=SOFTWARE)
    assert play(client, peer, clip)[1]["decoder"] == "Software"
    assert control.expect(peer, Type.LATENCY)[2:4] == (1, 0)

    client.configure(decoder_h265=True)
    assert control.expect(peer, Type.STREAM_REQUEST, a=0)[2:4] == (BASE | H265, 1)
    clip.send(peer, 3)  # Of no use without its parameter sets.
    assert play(client, peer, make_clip("hevc"))[1]["decoder"] == "FFmpeg"
    assert play(client, peer, clip)[1]["decoder"] == "Software"


def test_streams_are_apart_and_a_replaced_encoder_is_not_shown(world, machine):
    client, old, new = world.client(machine), make_clip(), make_clip(width=160, height=96)
    peer, _ = world.scripted_host(client)
    events_of(client, peer, Message(Type.GENERATION, 1, 2))

    old.send(peer, 0, VIDEO1, generation=1)
    old.send(peer, 0, VIDEO2, generation=1, flags=2)
    header, picture = take_picture(client, stream=2)
    assert header["rotation"] == 2 and picture == old.pictures[0]
    assert client.frame(stream=1, timeout=500) is None
    new.send(peer, 0, VIDEO1, generation=2)
    assert take_picture(client, stream=1)[1] == new.pictures[0]
    sizes = [(info["width"], info["height"]) for info in client.status()["streams"]]
    assert sizes == [(0, 0), (160, 96), (old.height, old.width)]


@pytest.mark.parametrize("decoder", [FFMPEG, SOFTWARE])
def test_a_slow_window_gets_the_newest_picture_at_no_cost_in_memory(world, machine, decoder):
    client, clip = world.client(machine), make_clip(width=1280, height=720, count=31)
    peer, _ = world.scripted_host(client, decoder_index=decoder)
    for _ in range(2):  # The other streams allocate until they have asked for video.
        control.expect(peer, Type.STREAM_REQUEST)
    idle = client.memory()
    clip.send(peer, 0)
    take_picture(client)
    control.expect(peer, Type.LATENCY)
    before = client.memory()

    # The second latency report follows the 31st picture.
    for index in range(1, 31):
        clip.send(peer, index)
    control.expect(peer, Type.LATENCY)
    after = client.memory()
    assert take_picture(client)[1] == clip.pictures[-1]
    assert client.frame(timeout=0) is None
    assert after["allocations"] == before["allocations"]

    # Here the system's decoder brings a whole media framework with it, so only FFmpeg's total says something.
    assert decoder != FFMPEG or 0 < after["resident"] - idle["resident"] < 40e6


def test_silence_is_a_stall_until_the_host_is_back(world, machine):
    client = world.client(machine)
    peer, _ = world.scripted_host(client)
    assert not client.status()["stalled"]
    for silent in True, False:
        peer.mute = silent
        wait_until(lambda: client.status()["stalled"] == silent)
    assert client.status()["state"] == CONNECTED
