"""Pictures and sounds to put on a machine, and FFmpeg as the judge of what comes back."""

import subprocess

import numpy
from PIL import Image
from Xlib.display import Display

from rig.machine import SPEAKERS

SAMPLE_RATE = 48000


def ffmpeg(*arguments, data=None, level="error"):
    """The finished run, with `stdout` and `stderr` as bytes."""
    command = ["ffmpeg", "-nostdin", "-v", level, *map(str, arguments)]
    run = subprocess.run(command, input=data, capture_output=True)
    assert run.returncode == 0, run.stderr.decode()
    return run


def ffprobe(path, entries):
    """What `-show_entries` asks for, as words."""
    command = ["ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", path]
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()


def decode_video(stream, width, height, container="h264"):
    """Every frame of a limited-range BT.709 stream, as an array of RGB pictures. Frames keep the times that the stream
    gives them, however close together, so none is dropped or doubled."""
    to_rgb = ["-vf", "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int", "-pix_fmt", "rgb24"]
    timing = ["-fps_mode", "passthrough", "-enc_time_base", "demux"]
    run = ffmpeg("-f", container, "-i", "-", *to_rgb, *timing, "-f", "rawvideo", "-", data=stream)
    assert not run.stderr, run.stderr.decode()
    return numpy.frombuffer(run.stdout, numpy.uint8).reshape(-1, height, width, 3)


def difference(a, b):
    """The mean distance between two pictures, in steps of a sample."""
    return numpy.abs(numpy.asarray(a, int) - numpy.asarray(b, int)).mean()


def colour_field(width, height, seed):
    """Smooth random colours: they compress well, yet no shift, flip or swap of channels leaves them alike."""
    cells = numpy.random.default_rng(seed).integers(0, 256, (9, 16, 3), numpy.uint8)
    return Image.fromarray(cells).resize((width, height), Image.BILINEAR)


class Wallpaper:
    """A window over the whole of a machine's screen, for as long as this object is open."""

    def __init__(self, machine):
        self._display = Display(machine.display)
        self._size = machine.width, machine.height
        root = self._display.screen().root
        self._window = root.create_window(0, 0, *self._size, 0, 24, override_redirect=True)
        self._window.map()

    def show(self, seed):
        """Shows a new colour_field() in one step, and returns it."""
        picture = colour_field(*self._size, seed)
        pixmap = self._window.create_pixmap(*self._size, 24)
        pixmap.put_pil_image(pixmap.create_gc(), 0, 0, picture)
        self._window.change_attributes(background_pixmap=pixmap)
        self._window.clear_area()
        pixmap.free()
        self._display.sync()
        return picture

    def close(self):
        self._display.close()


def tone(hz, seconds):
    """Stereo 16-bit PCM."""
    wave = 10000 * numpy.sin(2 * numpy.pi * hz * numpy.arange(int(seconds * SAMPLE_RATE)) / SAMPLE_RATE)
    return wave.astype("<i2").repeat(2).tobytes()


def play_tone(machine, hz, sink=SPEAKERS):
    """Plays for five minutes, or until the returned process is killed."""
    path = machine.folder / f"tone-{hz}.raw"
    path.write_bytes(tone(hz, 1) * 300)
    form = ["--raw", "--format=s16le", f"--rate={SAMPLE_RATE}", "--channels=2", "--latency-msec=50"]
    return machine.start_native("pacat", f"--device={sink}", *form, path)


def pitch(pcm, channels=2):
    """The strongest frequency of 16-bit PCM, to the nearest 20 Hz; 0 for silence."""
    samples = numpy.frombuffer(pcm, "<i2")[::channels].astype(float)
    if samples.std() < 100:
        return 0
    return 20 * round(numpy.abs(numpy.fft.rfft(samples)).argmax() * SAMPLE_RATE / len(samples) / 20)


def heard_on(machine):
    """The pitch of the next quarter second from the machine's speakers."""
    command = ["parec", f"--device={SPEAKERS}.monitor", f"--rate={SAMPLE_RATE}", "--format=s16le", "--latency-msec=50"]
    with subprocess.Popen(command, env=machine.env, stdout=subprocess.PIPE) as recorder:
        pcm = recorder.stdout.read(SAMPLE_RATE)
        recorder.kill()
    return pitch(pcm)
