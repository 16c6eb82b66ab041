"""From the X screen through the capture and the software encoder to FFmpeg."""

from contextlib import closing

import numpy
import pytest

from rig.media import Wallpaper, decode_video, difference, ffmpeg
from rig.paths import windows_path
from rig.probe import Probe
from rig.wait import wait_until

NO_ENCODER, ENCODE_FAILED = -15000, -15002


def capturing(machine, *hooks, **env):
    probe = Probe(machine, "host/capture/video_probe", hooks=["duplication", "media_foundation", *hooks], env=env)
    assert probe.ask("start", 0, 0) == [0]
    assert probe.ask("frame")[0] == 0
    return probe


def test_the_stream_decodes_to_what_is_on_the_screen(machine, tmp_path):
    stream = tmp_path / "stream.h264"
    probe = capturing(machine)
    assert probe.ask("encoder", 0) == [0, 1]

    def latest_frame():
        assert probe.ask("frame")[0] == 0
        status, size = probe.ask("encode", stream)
        assert status == 0 and size > 0
        return decode_video(stream.read_bytes(), machine.width, machine.height)[-1]

    with closing(Wallpaper(machine)) as wallpaper:
        for seed in range(3):
            picture = wallpaper.show(seed)
            wait_until(lambda: difference(latest_frame(), picture) < 4, "the new picture")


def test_every_optional_feature_is_refused(machine):
    probe = capturing(machine)
    for feature in 0x01, 0x02, 0x08, 0x10:
        assert probe.ask("encoder", feature) == [NO_ENCODER, 0]
    assert probe.ask("encoder", 0x04) == [0, 1]


@pytest.mark.parametrize("size", [(1366, 768), (1025, 601)])
def test_the_transform_gets_ffmpegs_nv12_at_the_stride_it_was_told(new_machine, tmp_path, size):
    machine = new_machine(width=size[0], height=size[1], window_manager=False)
    width, height = (side & ~1 for side in size)
    with closing(Wallpaper(machine)) as wallpaper:
        picture = wallpaper.show(1).crop((0, 0, width, height))
        probe = capturing(machine, "encoder_faults", RIG_ENCODER_INPUT=windows_path(tmp_path / "input"))
    assert probe.ask("encoder", 0) == [0, 1]
    assert probe.ask("encode", tmp_path / "stream.h264")[0] == 0

    stride = -(-width // 64) * 64
    assert f"encoder: stride {stride}" in probe.process.lines
    given = numpy.fromfile(tmp_path / "input", numpy.uint8).reshape(height * 3 // 2, stride)[:, :width]

    source = ["-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{width}x{height}", "-i", "-"]
    to_nv12 = ["-vf", "scale=out_color_matrix=bt709:out_range=tv", "-pix_fmt", "nv12", "-f", "rawvideo", "-"]
    expected = numpy.frombuffer(ffmpeg(*source, *to_nv12, data=picture.tobytes()).stdout, numpy.uint8)
    assert numpy.abs(given.ravel().astype(int) - expected).max() <= 3


@pytest.mark.parametrize(
    "fault, status, has_output, resizes",
    [("starved", 0, False, 0), ("greedy", 0, True, 1), ("no_memory", ENCODE_FAILED, False, 2)],
)
def test_a_transform_that_misbehaves(machine, tmp_path, fault, status, has_output, resizes):
    probe = capturing(machine, "encoder_faults", RIG_ENCODER_FAULT=fault)
    assert probe.ask("encoder", 0) == [0, 1]
    for _ in range(2):
        result, size = probe.ask("encode", tmp_path / "stream.h264")
        assert (result, size > 0) == (status, has_output)
    assert probe.process.output.count("Resizing buffer to 3145728") == resizes
    assert probe.process.wait() == 0
