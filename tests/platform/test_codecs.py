"""JSON against Python's, and pictures against FFmpeg."""

import json
import random
import struct

import numpy as np
import pytest

from rig.media import ffmpeg
from rig.paths import program

WIDTH, HEIGHT = 67, 41


@pytest.fixture
def convert(machine, tmp_path):
    """Gives the probe's result, or None, and what it printed."""

    def run(data, *arguments):
        (tmp_path / "in").write_bytes(data)
        (out := tmp_path / "out").unlink(missing_ok=True)
        printed = machine.run(program("platform/codec_probe"), *arguments, cwd=tmp_path)
        return out.read_bytes() if out.exists() else None, printed

    return run


def random_value(rng, depth=0):
    def text():
        return "".join(rng.choices('ab "\\/\b\f\n\r\t\x01\x1f\x7fé€😀', k=rng.randrange(6)))

    scalars = [
        None,
        True,
        False,
        text(),
        rng.randrange(-(2**40), 2**40),
        float(f"{rng.random():.9f}e{rng.randint(-40, 40)}"),
    ]
    kind = rng.randrange(4) if depth < 4 else None
    if kind == 0:
        return [random_value(rng, depth + 1) for _ in range(rng.randrange(5))]
    if kind == 1:
        return {text(): random_value(rng, depth + 1) for _ in range(rng.randrange(5))}
    return rng.choice(scalars)


def rewrite(convert, texts):
    return convert("\n".join(texts).encode() + b"\n", "json")[0].decode().split("\n")[:-1]


def test_json_means_what_it_means_to_python(convert):
    rng = random.Random(1)
    values = [random_value(rng) for _ in range(3000)]
    texts = [json.dumps(value, ensure_ascii=rng.random() < 0.5) for value in values]
    assert [json.loads(text) for text in rewrite(convert, texts)] == values


def test_json_accepts_what_python_accepts(convert):
    def valid(text):
        try:
            json.loads(text)
            return True
        except ValueError:
            return False

    rng = random.Random(2)
    tokens = [*'[]{}:,"\\ \t-+.eE019', "[", "]", '"a"', '"a":', "true", "false", "null", "nul", r"\u00e9", r"\u+0e9"]
    texts = ["".join(rng.choices(tokens, k=rng.randint(1, 6))) for _ in range(60_000)]
    texts += ["[1,]", '{"a":1,}', '{"a"}', '{"a":}', '{"a":1]', "{1:1}", '{"a":1 "b":2}', '{"a":1:2}', '["a":1]']
    assert [text for text, ours in zip(texts, rewrite(convert, texts), strict=True) if bool(ours) != valid(text)] == []


def ffmpeg_decode(data):
    return ffmpeg("-i", "-", "-f", "rawvideo", "-pix_fmt", "rgba", "-", data=data).stdout


def ffmpeg_encode(rgba, *options):
    source = ["-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{WIDTH}x{HEIGHT}", "-i", "-"]
    return ffmpeg(*source, *options, "-f", "image2pipe", "-", data=rgba.tobytes()).stdout


def gradient():
    y, x = np.mgrid[:HEIGHT, :WIDTH]
    return np.dstack([3 * x, 5 * y, 250 - x - y, 255 - 2 * x]).astype(np.uint8)


def difference(one, other):
    return np.abs(np.frombuffer(one, np.uint8).astype(int) - np.frombuffer(other, np.uint8)).mean()


def test_png_is_exact_both_ways(convert):
    rgba = gradient()
    png, _ = convert(rgba[..., [2, 1, 0, 3]].tobytes(), "png", WIDTH, HEIGHT)
    assert ffmpeg_decode(png) == rgba.tobytes()
    assert png.endswith(b"IEND\xae\x42\x60\x82")

    pixels, printed = convert(ffmpeg_encode(rgba, "-c:v", "png"), "decode")
    assert pixels == rgba.tobytes()
    assert f"{WIDTH}x{HEIGHT}" in printed


def test_jpeg_is_close_and_opaque_both_ways(convert):
    rgba = gradient()
    jpeg, _ = convert(rgba[..., [2, 1, 0, 3]].tobytes(), "jpeg", WIDTH, HEIGHT)
    rgba[..., 3] = 255
    assert jpeg.startswith(b"\xff\xd8") and difference(ffmpeg_decode(jpeg), rgba.tobytes()) < 3

    jpeg = ffmpeg_encode(rgba, "-c:v", "mjpeg", "-q:v", "2")
    pixels, _ = convert(jpeg, "decode")
    assert difference(pixels, ffmpeg_decode(jpeg)) < 2
    assert set(pixels[3::4]) == {255}


def test_cut_and_oversized_pictures_give_nothing(convert):
    png = ffmpeg_encode(gradient(), "-c:v", "png")
    pixels, printed = convert(png[: len(png) // 2], "decode")
    assert pixels is None and "failed with HRESULT" in printed

    # 32768 x 32768 x 4 is zero in 32 bits.
    bitmap = struct.pack("<2sI4xIIiiHH24x", b"BM", 118, 54, 40, 32768, 32768, 1, 32) + bytes(64)
    pixels, printed = convert(bitmap, "decode")
    assert pixels is None and "32768x32768 is not supported" in printed
    assert convert(b"tiny", "png", 32768, 32768)[0] is None


@pytest.mark.parametrize("with_alpha", [True, False])
def test_an_icon_takes_transparency_from_its_alpha_or_its_mask(convert, with_alpha):
    # The left quarter is masked out.
    row = bytes([0, 0, 0, 0]) * 8 + bytes([30, 20, 10, 128 if with_alpha else 0]) * 24
    bitmap = struct.pack("<IiiHH24x", 40, 32, 64, 1, 32) + row * 32 + b"\xff\0\0\0" * 32
    icon = struct.pack("<3H4B2H2I", 0, 1, 1, 32, 32, 0, 0, 1, 32, len(bitmap), 22) + bitmap

    pixels, _ = convert(icon, "icon")
    assert pixels == (bytes([0, 0, 0, 0]) * 8 + bytes([10, 20, 30, 128 if with_alpha else 255]) * 24) * 32
    assert convert(b"no icon", "icon")[0] is None
