"""The Direct3D 11 conversion pipeline against FFmpeg."""

import numpy
import pytest

from rig.media import ffmpeg
from rig.paths import program, windows_path

COPY, NV12 = 1, 2
WIDTH, HEIGHT = 320, 180


@pytest.mark.parametrize(
    "mode, spare, flip, typeless", [(NV12, 0, 0, 0), (NV12, 1, 0, 1), (NV12, 0, 1, 0), (COPY, 1, 1, 0)]
)
def test_output_matches_ffmpeg(machine, tmp_path, mode, spare, flip, typeless):
    # Noise, in which any chroma sample but the average of its own four pixels stands out.
    picture = numpy.random.default_rng(1).integers(0, 256, (HEIGHT + spare, WIDTH + spare, 4), numpy.uint8)
    source, output = tmp_path / "source", tmp_path / "output"
    source.write_bytes(picture.tobytes())
    arguments = windows_path(source), WIDTH + spare, HEIGHT + spare, mode, flip, typeless, windows_path(output)
    machine.run(program("host/capture/conversion_probe"), *arguments, hooks=["duplication"])

    expected = picture[:: -1 if flip else 1][:HEIGHT, :WIDTH].tobytes()
    if mode == NV12:
        raw = "-f", "rawvideo", "-pix_fmt"
        scale = "scale=out_color_matrix=bt709:out_range=tv:flags=area+accurate_rnd+full_chroma_inp"
        size = f"{WIDTH}x{HEIGHT}"
        expected = ffmpeg(*raw, "bgra", "-s", size, "-i", "-", "-vf", scale, *raw, "nv12", "-", data=expected).stdout

    # The shader's coefficients have three decimals, and its filter rounds before they are applied.
    error = numpy.fromfile(output, numpy.uint8).astype(int) - numpy.frombuffer(expected, numpy.uint8)
    assert numpy.abs(error).max() <= (2 if mode == NV12 else 0)
