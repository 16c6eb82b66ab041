"""The bitstream readers and the MP4 writer, judged by FFmpeg."""

import re

import pytest

from rig.media import decode_video, ffmpeg, ffprobe, pitch, tone
from rig.paths import program, windows_path

PROBE = program("media/bitstream_probe")
H265_PICTURES = {*range(10), *range(16, 22)}
PARAMETER_SETS_AND_PICTURES = {"h264": {1, 5, 7, 8}, "hevc": {*H265_PICTURES, 32, 33, 34}}


def encode(path, pixel_format, *options):
    source = ["-f", "lavfi", "-i", "testsrc2=s=322x182:r=60", "-frames", 12]
    ffmpeg(*source, "-pix_fmt", pixel_format, "-g", 5, *options, path)
    return path


@pytest.mark.parametrize(
    "codec, pixel_format, options",
    [
        ("h264", "yuv420p", ["-slices", 3]),
        ("h264", "yuv420p", ["-x264-params", "nal-hrd=cbr:aud=1", "-b:v", "400k", "-bufsize", "400k"]),
        ("h264", "yuv420p", ["-intra-refresh", 1, "-x264-params", "nal-hrd=vbr", "-b:v", "400k", "-bufsize", "400k"]),
        ("hevc", "yuv420p", []),
        ("hevc", "yuv420p10le", ["-x265-params", "temporal-layers=3"]),
        ("hevc", "yuv444p", ["-x265-params", "aud=1"]),
        ("hevc", "yuv444p10le", []),
        ("hevc", "yuv420p", ["-x265-params", "open-gop=0"]),
    ],
)
def test_the_readers_agree_with_ffprobe(machine, tmp_path, codec, pixel_format, options):
    path = encode(tmp_path / f"stream.{codec}", pixel_format, *options)
    properties, own, either = machine.run(PROBE, "describe", windows_path(path)).splitlines()

    name, layout = ffprobe(path, "stream=codec_name,pix_fmt")
    assert properties == f"{name} {3 if '444' in layout else 1} {10 if '10' in layout else 8}"

    trace = ffmpeg("-i", path, "-c", "copy", "-bsf", "trace_headers", "-f", "null", "-", level="info").stderr.decode()
    traced = map(int, re.findall(r" nal_unit_type +[01]+ = (\d+)", trace[trace.index("Packet:") :]))
    units = [f"{codec}:{t}" for t in traced if t in PARAMETER_SETS_AND_PICTURES[codec]]
    assert own.split() == units
    assert either.split() == units


def test_ffmpeg_reads_the_mp4_video_back_to_the_same_frames(machine, tmp_path):
    source = encode(tmp_path / "stream.h264", "yuv420p", "-g", 100, "-tune", "zerolatency", "-slices", 3)
    stream, units = source.read_bytes(), []
    for size in map(int, ffprobe(source, "packet=size")):
        units.append(tmp_path / f"unit{len(units)}")
        units[-1].write_bytes(stream[:size])
        stream = stream[size:]

    movie = tmp_path / "video.mp4"
    machine.run(PROBE, "video", windows_path(movie), 322, 182, *map(windows_path, units))

    assert ffprobe(movie, "stream=codec_name,width,height") == ["h264", "322", "182"]
    frames = decode_video(ffmpeg("-i", movie, "-c", "copy", "-f", "h264", "-").stdout, 322, 182)
    assert len(frames) == 12
    assert (frames == decode_video(source.read_bytes(), 322, 182)).all()


def test_ffmpeg_reads_the_mp4_audio_back_to_the_tone(machine, tmp_path):
    recording, movie = tmp_path / "tone.raw", tmp_path / "audio.mp4"
    recording.write_bytes(tone(1000, 1))
    machine.run(PROBE, "audio", windows_path(movie), windows_path(recording))

    assert ffprobe(movie, "stream=codec_name,sample_rate,channels") == ["opus", "48000", "2"]
    pcm = ffmpeg("-i", movie, "-f", "s16le", "-").stdout
    assert (len(pcm), pitch(pcm)) == (recording.stat().st_size, 1000)
