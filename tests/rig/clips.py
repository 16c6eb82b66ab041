"""Video made and judged by FFmpeg, for scripted hosts to send to a client."""

import functools
import tempfile
from dataclasses import dataclass
from pathlib import Path

import numpy

from rig.control import VIDEO_HEADER
from rig.media import ffmpeg
from rig.qdp import VIDEO0

AYUV, Y410, NV12, PLANAR8, P016, PLANAR16 = 1, 2, 4, 5, 6, 7
ENCODERS = {"h264": "libx264", "hevc": "libx265"}
LOW_LATENCY = ("-preset", "veryfast", "-tune", "zerolatency")


@dataclass
class Clip:
    width: int
    height: int
    units: list  # access units in the order of decoding; the first has the parameter sets
    pictures: list  # in the order of display, all planes as FFmpeg decodes them

    def message(self, index, generation=1, flags=1):
        return VIDEO_HEADER.pack(generation, self.width, self.height, 1, flags) + self.units[index]

    def send(self, peer, index, channel=VIDEO0, **header):
        peer.send(channel, self.message(index, **header))


@functools.cache
def make_clip(codec="h264", pixels="yuv420p", width=322, height=182, count=5, settings=LOW_LATENCY):
    """`settings` are the encoder's options; without any it has its stock settings."""
    with tempfile.TemporaryDirectory() as folder:
        source = [
            "-f",
            "lavfi",
            "-i",
            f"testsrc2=size={width}x{height}:rate=60",
            "-frames:v",
            count,
            "-pix_fmt",
            pixels,
        ]
        encoder = ["-c:v", ENCODERS[codec], *settings, "-threads", 1]
        ffmpeg(*source, *encoder, "-f", "image2", f"{folder}/%04d.{codec}")
        units = [path.read_bytes() for path in sorted(Path(folder).iterdir())]
    raw = ffmpeg("-f", codec, "-i", "-", "-fps_mode", "passthrough", "-f", "rawvideo", "-", data=b"".join(units)).stdout
    size = len(raw) // count
    return Clip(width, height, units, [raw[start : start + size] for start in range(0, len(raw), size)])


def visible_planes(header, data):
    """Y, U and V of a client's frame, without what lies beyond the picture, and with ten bits as the lower ones."""
    rows, pitch, width, height = header["rows"], header["pitch"], header["width"], header["height"]
    if header["format"] in (AYUV, Y410):
        pixels = numpy.frombuffer(data, "<u4").reshape(rows, pitch)[:height, :width]
        if header["format"] == AYUV:
            return [(pixels >> shift).astype(numpy.uint8) for shift in (16, 8, 0)]
        return [(pixels >> shift & 1023).astype("<u2") for shift in (10, 0, 20)]

    samples = numpy.frombuffer(data, "<u2" if header["format"] in (P016, PLANAR16) else numpy.uint8)
    if samples.itemsize == 2 and not header["ten_bit"]:
        samples = samples >> 6
    step = 2 if header["chroma"] else 1
    luma, chroma = numpy.split(samples, [rows * pitch])
    if header["format"] in (NV12, P016):
        chroma = numpy.moveaxis(chroma.reshape(rows // step, pitch // step, 2), 2, 0)
    else:
        chroma = chroma.reshape(2, rows // step, pitch // step)
    return [luma.reshape(rows, pitch)[:height, :width], *chroma[:, : height // step, : width // step]]


def take_picture(client, **options):
    """The next frame's header and its visible planes as bytes, laid out like Clip.pictures."""
    with tempfile.TemporaryDirectory() as folder:
        header = client.frame(path=Path(folder, "frame"), **options)
        assert header, f"no picture came; the client's state is {client.status()['state']}"
        planes = visible_planes(header, Path(folder, "frame").read_bytes())
    return header, b"".join(plane.tobytes() for plane in planes)
