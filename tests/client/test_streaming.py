"""Our host streams to our client on another machine."""

import math
from contextlib import closing

import numpy
import pytest

from rig.clips import take_picture
from rig.hardware import ADAPTERS
from rig.media import Wallpaper, difference, ffmpeg, heard_on, play_tone
from rig.sdk import AMD, FFMPEG, INTEL, NVIDIA, SOFTWARE
from rig.signaling import QDP, SCTP
from rig.wait import wait_until


def seen_by(client):
    header, planes = take_picture(client)
    size = header["width"], header["height"]
    source = ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "{}x{}".format(*size), "-i", "-"]
    to_rgb = f"scale=in_color_matrix=bt709:in_range={'pc' if header['full_range'] else 'tv'}"
    rgb = ffmpeg(*source, "-vf", to_rgb, "-pix_fmt", "rgb24", "-f", "rawvideo", "-", data=planes).stdout
    return numpy.frombuffer(rgb, numpy.uint8).reshape(size[1], size[0], 3)


@pytest.mark.parametrize(
    "protocol, decoder, raw_audio", [(QDP, SOFTWARE, False), (SCTP, FFMPEG, True)], ids=["qdp", "sctp"]
)
def test_the_client_sees_hears_and_points(world, machine, new_machine, protocol, decoder, raw_audio):
    there = new_machine(width=640, height=360, window_manager=False)
    with closing(Wallpaper(there)) as wallpaper:
        play_tone(there, 440)
        host = world.host(there, config=dict(full_fps=True, admin_mute=False, audio_cancel=0), raw_audio=raw_audio)
        client = world.client(machine, raw_audio=raw_audio)
        client.play()
        world.connect(client, host, protocol=protocol, decoder_index=decoder)

        for seed in 1, 2:
            picture = wallpaper.show(seed)
            wait_until(lambda: difference(seen_by(client), picture) < 5, "the host's screen")

        wait_until(lambda: heard_on(machine) == 440, "the host's tone")
        client.play(muted=True)
        wait_until(lambda: heard_on(machine) == 0, "silence")

        # Twice the picture's size, with bars of 60 on either side.
        client.window(width=1400, height=720)
        client.motion(x=60 + 400, y=200)
        wait_until(lambda: math.dist(there.pointer(), (200, 100)) < 2, "the host's pointer")

    status = client.status()
    assert status["self"]["name"] == "Olive" and status["host_mode"] == 1 and len(status["guests"]) == 1
    assert status["self"]["video"][0]["decode_latency"] > 0
    wait_until(lambda: host.guests()[0]["video"][0]["decode_latency"] > 0, "the host to learn the latency")
    assert client.process.wait() == host.process.wait() == 0


@pytest.mark.parametrize("vendor, decoder", [("nvidia", NVIDIA), ("amd", AMD), ("intel", INTEL)])
def test_a_stream_runs_through_each_vendors_hardware(world, machine, new_machine, vendor, decoder):
    there = new_machine(width=640, height=360, window_manager=False)
    with closing(Wallpaper(there)) as wallpaper:
        host = world.host(there, hooks=["duplication", *ADAPTERS[vendor]], config=dict(full_fps=True))
        client = world.client(machine, hooks=ADAPTERS[vendor])
        world.connect(client, host, decoder_index=decoder)
        for seed in 1, 2:
            picture = wallpaper.show(seed)
            wait_until(lambda: difference(seen_by(client), picture) < 5, "the host's screen")

    assert f"encoder       = {vendor}" in host.process.output
    assert client.status()["streams"][0]["decoder"].lower() == vendor
    assert client.process.wait() == host.process.wait() == 0
