"""The vendors' encoders, between the real capture and the stand-ins for their runtimes."""

import re
from contextlib import closing

import pytest

from rig import hardware
from rig.hardware import ADAPTERS, failing
from rig.media import Wallpaper, decode_video, difference
from rig.probe import Probe
from rig.wait import wait_until

H265, YUV444, FULL_RANGE, TEN_BIT = 1, 2, 8, 16
ROWS = ["nvidia", "amd", "intel"]
TWO_MIB = 2 * 1024 * 1024


def capturing(machine, *hooks, ten_bit=0, **env):
    probe = Probe(machine, "host/capture/video_probe", hooks=["duplication", *hooks], env=hardware.REPORT | env)
    assert probe.ask("start", 0, ten_bit) == [0]
    assert probe.ask("frame")[0] == 0
    return probe


def told(probe, expected):
    """Of what the runtime has been told, the values that `expected` names."""
    values = hardware.told(probe.process, "encoder")
    return {name: values.get(name) for name in expected}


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
    texture, references = probe.ask("texture")
    assert probe.ask("encoder", 0) == [0, 0]
    assert_encodes_the_screen(machine, probe, tmp_path / "stream.h264")

    assert f"encoder       = {vendor}" in probe.process.output
    assert {frame["texture"] for frame in hardware.reports(probe.process, "frame")} == {texture}
    probe.ask("close")
    assert probe.ask("texture") == [texture, references]
    hardware.assert_nothing_left(probe.process)


@pytest.mark.parametrize("vendor", ADAPTERS)
def test_a_10_bit_capture_is_declared_as_what_it_holds(machine, tmp_path, vendor):
    probe = capturing(machine, *ADAPTERS[vendor], ten_bit=1)
    assert probe.ask("encoder", 0) == [0, 0]
    assert "input         = rgba10" in probe.process.output
    assert_encodes_the_screen(machine, probe, tmp_path / "stream.h264")
    hardware.assert_nothing_left(probe.process)


def prefixed(**properties):
    return {f"Hevc{name}": value for name, value in properties.items()}


# With the default settings; after a change to 70.5 Mbit/s; with every feature, multi-pass, 120 frames to a key frame.
PARAMETERS = {
    "nvidia": [
        dict(h265=0, fps=60, mode=1, average=2000000, peak=2000000, vbv=516000, vbv_initial=516000, min_qp=5, max_qp=51)
        | dict(gop=0xFFFFFFFF, idr_period=0xFFFFFFFF, references=1, chroma=1, full_range=0),
        dict(average=70500000, peak=70500000, vbv=516000),
        dict(h265=1, mode=0x20, min_qp=7, gop=120, idr_period=120, references=1)
        | dict(chroma=3, depth=10, slices=4, full_range=1),
    ],
    "amd": [
        dict(h265=0, format=3, Usage=1, QualityPreset=1, MaxNumRefFrames=1, RateControlMethod=2, Profile=100)
        | dict(TargetBitrate=2000000, PeakBitrate=2000000, VBVBufferSize=516000, InitialVBVBufferFullness=64)
        | dict(IDRPeriod=0, MinQP=5, MaxQP=51, OutColorProfile=1, RateControlPreanalysisEnable=None)
        | {"FrameSize.0": 1280, "FrameSize.1": 720, "FrameRate.0": 60, "FrameRate.1": 1},
        dict(TargetBitrate=70500000, PeakBitrate=70500000),
        dict(h265=1, format=13)
        | prefixed(Usage=1, QualityPreset=10, GOPSPerIDR=120, GOPSize=0, HeaderInsertionMode=2, MinQP_P=7, Profile=1)
        | prefixed(TargetBitrate=2000000, RateControlPreanalysisEnable=None),
    ],
    "intel": [
        dict(h265=0, priority=2, usage=7, mode=2, slices=1, gop=65535, low_power=16, chroma=1, depth=0)
        | dict(target_kbps=2000, max_kbps=2000, buffer_kb=512),
        dict(target_kbps=70500, max_kbps=70500, buffer_kb=512),
        dict(h265=1, gop=65535, slices=1, chroma=3, depth=10),
    ],
}


@pytest.mark.parametrize("vendor", ADAPTERS)
def test_the_runtime_is_told_the_settings(machine, vendor):
    plain, faster, everything = PARAMETERS[vendor]
    probe = capturing(machine, *ADAPTERS[vendor])
    assert probe.ask("encoder", H265 | YUV444 | TEN_BIT) == [0, 0], "what the adapter lacks is dropped"
    assert told(probe, plain) == plain
    probe.ask("bitrate", 70.5)
    assert told(probe, faster) == faster

    probe.ask("set", "RIG_VIDEO_H265", 1)
    probe.ask("tune", 64 + 7, 120, 2)
    assert probe.ask("start", 0, 1) == [0] and probe.ask("frame")[0] == 0
    assert probe.ask("encoder", H265 | YUV444 | FULL_RANGE | TEN_BIT) == [0, 0]
    assert told(probe, everything) == everything
    assert "input         = rgba10" in probe.process.output
    hardware.assert_nothing_left(probe.process)


INIT_FAULTS = {
    "nvidia": dict(
        NvEncodeAPICreateInstance=-15101,
        nvEncOpenEncodeSessionEx=-15007,
        nvEncGetEncodeGUIDCount=-15110,
        nvEncGetEncodeGUIDs=-15110,
        nvEncGetEncodePresetConfig=-15100,
        nvEncInitializeEncoder=-15000,
        nvEncCreateBitstreamBuffer=-15105,
    ),
    "amd": dict(
        AMFQueryVersion=-15101,
        AMFInit=-15101,
        CreateContext=-15007,
        InitDX11=-15109,
        CreateComponent=-15103,
        Init=-15000,
    ),
    "intel": {
        "MFXInit": -15007,
        "platform=0": -15108,
        "MFXVideoCORE_SetHandle": -15109,
        "MFXVideoCORE_SetFrameAllocator": -15103,
        "MFXVideoENCODE_Query": 0,
        "MFXVideoENCODE_QueryIOSurf": -15104,
        "MFXVideoENCODE_Init": -15000,
        "MFXVideoENCODE_Init=4": -15000,  # Not in hardware.
        "MFXVideoENCODE_Init=5": 0,  # With corrections.
    },
}

ENCODE_FAULTS = {
    "nvidia": {
        "nvEncRegisterResource": -15106,
        "nvEncMapInputResource": -15106,
        "nvEncEncodePicture": -15002,
        "nvEncLockBitstream": -15107,
        f"unit_size={TWO_MIB + 1}": -15006,
    },
    "amd": {
        "CreateSurfaceFromDX11Native": -15106,
        "QueryInterface": -15106,  # Before the frame went in.
        "SubmitInput": -15002,
        "QueryOutput": -15107,
        "QueryOutput=24": -15107,  # Never ready: the frame went in and is lost.
        f"unit_size={TWO_MIB + 1}": -15006,
    },
    "intel": {
        "MFXVideoENCODE_EncodeFrameAsync=2": -15106,  # Busy at every try: the frame never went in.
        "MFXVideoCORE_SyncOperation": -15002,
    },
}


@pytest.mark.parametrize("vendor", ADAPTERS)
def test_a_failure_at_any_step_leaves_nothing_behind(machine, tmp_path, vendor):
    probe, stream = capturing(machine, *ADAPTERS[vendor]), tmp_path / "stream.h264"
    references = probe.ask("texture")[1]
    for fault, status in INIT_FAULTS[vendor].items():
        with failing(probe, fault):
            assert probe.ask("row", ROWS.index(vendor)) == [status], fault
        assert status == 0 or probe.ask("texture")[1] == references

    assert probe.ask("encoder", 0) == [0, 0]
    for fault, status in ENCODE_FAULTS[vendor].items():
        with failing(probe, fault):
            assert probe.ask("encode", stream) == [status, 0], fault
        with failing(probe, f"unit_size={TWO_MIB}"):
            assert probe.ask("encode", stream) == [0, TWO_MIB], fault

    assert probe.process.output.count("MFXVideoENCODE_EncodeFrameAsync") == (12 if vendor == "intel" else 0)
    hardware.assert_nothing_left(probe.process)


def test_a_frame_that_intel_took_with_a_warning_goes_in_once(machine, tmp_path):
    probe = capturing(machine, *ADAPTERS["intel"])
    assert probe.ask("encoder", 0) == [0, 0]
    with failing(probe, "MFXVideoENCODE_EncodeFrameAsync=5"):  # MFX_WRN_INCOMPATIBLE_VIDEO_PARAM
        status, size = probe.ask("encode", tmp_path / "unit.h264")
    assert status == 0 and size > 0
    assert len(hardware.reports(probe.process, "frame")) == 1
    hardware.assert_nothing_left(probe.process)


def test_a_frame_that_intel_kept_refusing_leaves_the_key_frame_for_the_next(machine, tmp_path):
    probe = capturing(machine, *ADAPTERS["intel"])
    assert probe.ask("encoder", 0) == [0, 0]
    assert probe.ask("encode", tmp_path / "first.h264")[0] == 0
    assert probe.ask("key") == [1]
    with failing(probe, "MFXVideoENCODE_EncodeFrameAsync=2"):  # MFX_WRN_DEVICE_BUSY
        assert probe.ask("encode", tmp_path / "refused.h264")[0] == -15106

    assert probe.ask("frame")[0] == 0
    unit = tmp_path / "next.h264"
    assert probe.ask("encode", unit)[0] == 0
    assert len(decode_video(unit.read_bytes(), machine.width, machine.height)) == 1
    hardware.assert_nothing_left(probe.process)


# Each fails a step after the frame went into the encoder, whose pictures have then moved on without the guests.
LOSSES = {"nvidia": "nvEncLockBitstream", "amd": "QueryOutput", "intel": "MFXVideoCORE_SyncOperation"}


@pytest.mark.parametrize("vendor", ADAPTERS)
def test_after_a_lost_frame_a_key_frame_can_be_had(machine, tmp_path, vendor):
    probe = capturing(machine, *ADAPTERS[vendor])
    assert probe.ask("encoder", 0) == [0, 0]
    units = [tmp_path / f"{number}.h264" for number in range(4)]
    assert probe.ask("encode", units[0])[0] == 0 == probe.ask("encode", units[1])[0]
    with failing(probe, LOSSES[vendor]):
        assert probe.ask("encode", units[2])[0] < 0

    assert probe.ask("frame")[0] == 0
    assert probe.ask("key") == [1]
    assert probe.ask("encode", units[3])[0] == 0

    # It decodes on its own, parameter sets and all, into what it gives after the frames before it.
    size = machine.width, machine.height
    (alone,) = decode_video(units[3].read_bytes(), *size)
    assert difference(alone, decode_video(b"".join(unit.read_bytes() for unit in units), *size)[-1]) == 0
    hardware.assert_nothing_left(probe.process)


def test_the_rows_are_tried_in_order(machine):
    for first in range(len(ROWS)):
        probe = capturing(machine, *(hook for vendor in ROWS[first:] for hook in ADAPTERS[vendor]))
        assert probe.ask("encoder", 0) == [0, 0]
        assert re.findall(r"encoder += (\w+)", probe.process.output) == [ROWS[first]]
        probe.process.kill()


def test_with_no_runtime_software_is_reached_quietly(machine):
    probe = capturing(machine)
    assert probe.ask("encoder", 0) == [0, 1]
    assert not re.search(r"^\[I .*\* ", probe.process.output, re.M)


def test_amd_falls_back_to_low_latency_only_for_a_property_that_counts(machine):
    probe = capturing(machine, *ADAPTERS["amd"])
    for refused, usage in ("QualityPreset", 1), ("BReferenceEnable", 2):
        with failing(probe, refused):
            assert probe.ask("encoder", 0) == [0, 0]
        assert told(probe, ["Usage"]) == {"Usage": usage}
    assert probe.process.output.count("Switching to low latency mode.") == 1


@pytest.mark.parametrize("version, copied", [("minor=15", True), ("major=2", False)], ids=["1.15", "2.0"])
def test_only_an_old_intel_runtime_is_given_the_nv12_copy(new_machine, tmp_path, version, copied):
    machine = new_machine(width=1366, height=768, window_manager=False)
    probe = capturing(machine, *ADAPTERS["intel"], RIG_VIDEO_FAULT=version)
    assert probe.ask("encoder", 0) == [0, 0]
    assert_encodes_the_screen(machine, probe, tmp_path / "stream.h264")
    assert (probe.ask("texture")[0] != hardware.told(probe.process, "frame")["texture"]) == copied
