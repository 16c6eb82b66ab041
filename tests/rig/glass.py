"""Measures a stream from outside: pixels are changed on one screen, and watched for on another of the same size."""

import itertools
import mmap
import random
import struct
import time
from contextlib import AbstractContextManager

import numpy
from Xlib import X, display

from rig.wait import wait_until

PATCH = 480, 440, 128, 128  # Left, top, width and height: clear of the overlay and its notices.
BLACK, WHITE = 0x000000, 0xFFFFFF
POLL = 0.0005


def pixels(machine):
    """A live view of a machine's screen, as rows of blue, green, red and a spare byte."""
    with open(machine.framebuffer, "rb") as file:
        memory = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
    header_size, colors = (struct.unpack_from(">I", memory, offset)[0] for offset in (0, 76))
    return numpy.ndarray((machine.height, machine.width, 4), numpy.uint8, memory, header_size + 12 * colors)


class Glass(AbstractContextManager):
    """A patch on the source's screen, and the same place on the sink's."""

    def __init__(self, source, sink):
        self._connection = display.Display(source.display)
        self._window = self._connection.screen().root.create_window(*PATCH, 0, X.CopyFromParent, override_redirect=True)
        self._window.map()
        self._brush = self._window.create_gc()
        self._sink = pixels(sink)
        left, top, width, height = PATCH
        self._seen = self._sink[top + height // 2, left + width // 2, :3]

    def __exit__(self, *_):
        self._connection.close()

    def _paint(self, color):
        self._brush.change(foreground=color)
        self._window.fill_rectangle(self._brush, 0, 0, *PATCH[2:])
        self._connection.sync()

    def carry(self, color, timeout=20, then=lambda: None):
        """Paints the patch, calls `then`, and returns the milliseconds from there until the sink shows the colour."""
        wanted = numpy.frombuffer(color.to_bytes(3, "little"), numpy.uint8).astype(int)
        self._paint(color)
        then()
        start = time.perf_counter()
        wait_until(lambda: abs(self._seen - wanted).max() < 48, f"the colour {color:06X} to arrive", timeout, POLL)
        return 1000 * (time.perf_counter() - start)

    def latencies(self, count):
        """Each change falls at a random moment of the frame period."""
        self.carry(BLACK)
        samples = []
        for color in itertools.islice(itertools.cycle((WHITE, BLACK)), count):
            time.sleep(random.uniform(0.05, 0.1))
            samples.append(self.carry(color))
        return samples

    def frame_rate(self, seconds):
        """Distinct pictures a second on the sink, while the patch changes several times in every frame period."""
        shown, last, start = 0, None, time.perf_counter()
        while (elapsed := time.perf_counter() - start) < seconds:
            self._paint(0x010101 * (int(elapsed * 1000) % 256))
            level = int(self._seen[1])
            shown += last is not None and abs(level - last) > 3
            last = level
            time.sleep(0.002)
        return shown / seconds
