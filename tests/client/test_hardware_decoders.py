"""The vendors' decoders, against the stand-ins for their runtimes."""

import pytest

from rig import hardware
from rig.clips import AYUV, NV12, P016, PLANAR8, PLANAR16, Y410, make_clip, visible_planes
from rig.hardware import ADAPTERS, failing
from rig.probe import Probe

HEADER = "status format chroma width height pitch rows full_range ten_bit".split()


class Decoder(Probe):
    def __init__(self, machine, folder, vendor, present=True):
        hooks = ADAPTERS[vendor] if present else ()
        super().__init__(machine, "client/decoder_probe", vendor, hooks=hooks, env=hardware.REPORT)
        self.unit, self.planes = folder / "unit", folder / "planes"

    def init(self, clip):
        self.unit.write_bytes(clip.units[0])
        return self.ask("init", self.unit)[0]

    def decode(self, clip, index):
        self.unit.write_bytes(clip.units[index])
        return dict(zip(HEADER, self.ask("decode", self.unit, self.planes)))


CAPS = {
    "nvidia": [1, 4096, 2304, 1, 8192, 4352, 1, 1],
    "amd": [1, 4096, 4096, 1, 4096, 4096, 0, 1],
    "intel": [1, 0, 0, 1, 0, 0, 1, 1],
}
FORMATS = {
    ("h264", "yuv420p"): NV12,
    ("h264", "yuvj420p"): NV12,
    ("hevc", "yuv420p"): NV12,
    ("hevc", "yuv420p10le"): P016,
}
FORMATS_444 = {
    "nvidia": {("hevc", "yuv444p"): PLANAR8, ("hevc", "yuv444p10le"): PLANAR16},
    "amd": {},
    "intel": {("hevc", "yuv444p"): AYUV, ("hevc", "yuv444p10le"): Y410},
}


@pytest.mark.parametrize("vendor", ADAPTERS)
def test_every_format_on_offer_is_decoded_exactly(machine, tmp_path, vendor):
    assert Decoder(machine, tmp_path, vendor, present=False).ask("caps") == [0] * 8
    decoder = Decoder(machine, tmp_path, vendor)
    assert decoder.ask("caps") == CAPS[vendor]

    for (codec, pixels), format in (FORMATS | FORMATS_444[vendor]).items():
        clip = make_clip(codec, pixels)
        assert decoder.init(clip) == 0
        for index, expected in enumerate(clip.pictures):
            header = decoder.decode(clip, index)
            assert (header["status"], header["format"], header["full_range"]) == (0, format, "j" in pixels)
            planes = visible_planes(header, decoder.planes.read_bytes())
            assert b"".join(plane.tobytes() for plane in planes) == expected, (codec, pixels, index)
    hardware.assert_nothing_left(decoder.process)


TOO_LARGE = "coded_size=6000"
INIT_FAULTS = {
    "nvidia": dict(cuInit=-17, cuDeviceGet=-17, cuCtxCreate_v2=-17, cuMemAllocHost_v2=-17, cuvidCreateVideoParser=-10),
    "amd": dict(AMFQueryVersion=-17, AMFInit=-17)
    | dict.fromkeys("CreateContext InitDX11 CreateComponent AllocBuffer QueryInterface".split(), -10)
    | dict(ExtraData=-10, ReorderMode=-10, Init=-10),
    "intel": {"MFXInit": -10, "no_h265": -10, TOO_LARGE: -19}
    | {f"MFXVideoDECODE_{call}": -10 for call in ("DecodeHeader", "Query", "QueryIOSurf", "Init")},
}
DECODE_FAULTS = {
    "nvidia": dict(cuvidParseVideoData=-14, cuvidCreateDecoder=-14, cuvidDecodePicture=-14)
    | dict(cuvidMapVideoFrame64=-13, cuMemcpy2D_v2=-13, cuvidUnmapVideoFrame64=-13)
    | {TOO_LARGE: -19},
    "amd": dict.fromkeys("AllocBuffer QueryInterface SubmitInput QueryOutput Convert".split(), -14)
    | {"GetProperty": 0, TOO_LARGE: -19},
    "intel": {f"MFXVideoDECODE_DecodeFrameAsync={result}": -14 for result in (-1, -11, 2, 3)}
    | {
        "MFXVideoCORE_SyncOperation": -14,
        "MFXVideoCORE_SyncOperation=-17": 1003,
        "MFXVideoCORE_SyncOperation=-21": 1003,
    },
}


@pytest.mark.parametrize("vendor", ADAPTERS)
def test_a_failure_at_any_step_leaves_nothing_behind(machine, tmp_path, vendor):
    decoder, clip = Decoder(machine, tmp_path, vendor), make_clip("hevc", "yuv420p")
    for fault, status in INIT_FAULTS[vendor].items():
        with failing(decoder, fault):
            assert decoder.init(clip) == status, fault
    for fault, status in DECODE_FAULTS[vendor].items():
        assert decoder.init(clip) == 0
        with failing(decoder, fault):
            assert decoder.decode(clip, 0)["status"] == status, fault
    hardware.assert_nothing_left(decoder.process)


@pytest.mark.parametrize("vendor, status", [("nvidia", 1001), ("amd", 1001), ("intel", 1000)])
def test_no_picture_is_not_the_last_picture(machine, tmp_path, vendor, status):
    decoder, clip = Decoder(machine, tmp_path, vendor), make_clip()
    assert decoder.init(clip) == 0 == decoder.decode(clip, 0)["status"]
    with failing(decoder, "no_picture"):
        assert decoder.decode(clip, 1)["status"] == status
    assert decoder.decode(clip, 2)["status"] == 0
