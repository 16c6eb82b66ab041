"""The vendors' encoders, between the real capture and the stand-ins for their runtimes."""

from contextlib import closing

import pytest

from rig import hardware
from rig.media import Wallpaper, decode_video, difference
from rig.probe import Probe
from rig.wait import wait_until

ADAPTERS = {"nvidia": hardware.NVIDIA_ENCODER}


def capturing(machine, *hooks, ten_bit=0, **env):
    probe = Probe(machine, "host/capture/video_probe", hooks=["duplication", *hooks], env=hardware.REPORT | env)
    assert probe.ask("start", 0, ten_bit) == [0]
    assert probe.ask("frame")[0] == 0
    return probe


def assert_encodes_the_screen(machine, probe, stream):
    def latest_frame():
        assert probe.ask("frame")[0] == 0
        status, size = probe.ask("encode", stream)
        assert status == 0 and size > 0
        return decode_video(stream.read_bytes(), machine.width, machine.height)[-1]

    probe.ask("full_fps", 1)
    with closing(Wallpaper(machine)) as wallpaper:
        for seed in range(2):
            picture = wallpaper.show(seed)
            wait_until(lambda: difference(latest_frame(), picture) < 4, "the new picture")


@pytest.mark.parametrize("vendor", ADAPTERS)
def test_the_captured_texture_itself_is_encoded(machine, tmp_path, vendor):
    probe = capturing(machine, *ADAPTERS[vendor])
    assert probe.ask("encoder", 0) == [0, 0]
    texture, references = probe.ask("texture")
    assert_encodes_the_screen(machine, probe, tmp_path / "stream.h264")

    assert f"encoder       = {vendor}" in probe.process.output
    assert {frame["texture"] for frame in hardware.reports(probe.process, "frame")} == {texture}
    assert probe.ask("texture") == [texture, references]
    hardware.assert_nothing_left(probe.process)
