"""Finds text on a screenshot, as a user would, so that tests need not know where the interface puts things."""

import collections
import csv
import hashlib
import io
import itertools
import os
import re
import subprocess

from PIL import Image, ImageChops, ImageOps

ZOOM = 2
READINGS_KEPT = 16

# What tesseract made of the latest renderings, by their pixels.
_readings = collections.OrderedDict()


def _renderings(picture):
    """Tesseract wants dark text on a light ground; each of these makes one kind of text so."""
    red, green, blue = picture.convert("RGB").split()
    yield ImageOps.invert(ImageChops.darker(red, green))  # white on dark or on a coloured button
    yield ImageOps.invert(ImageChops.lighter(red, blue)).point(
        lambda v: min(255, v * 3 // 2)
    )  # dim or coloured on dark
    yield green  # dark or red on light


def _words(rendering):
    """A test often looks for several texts on one picture, and a screen that blinks a caret has only two pictures, so a
    rendering read before is not read again: on a loaded machine, one reading takes many seconds."""
    key = rendering.size, hashlib.blake2b(rendering.tobytes(), digest_size=16).digest()
    if key not in _readings:
        _readings[key] = _read(rendering)
        if len(_readings) > READINGS_KEPT:
            _readings.popitem(last=False)
    _readings.move_to_end(key)
    return _readings[key]


def _read(rendering):
    large, file = rendering.resize((rendering.width * ZOOM, rendering.height * ZOOM), Image.BICUBIC), io.BytesIO()
    large.save(file, "BMP")
    command = ["tesseract", "-", "-", "--psm", "11", "-c", "tessedit_do_invert=0", "tsv"]
    env = os.environ | {"OMP_THREAD_LIMIT": "1"}
    table = subprocess.run(command, input=file.getvalue(), env=env, capture_output=True, check=True).stdout.decode()
    rows = csv.DictReader(io.StringIO(table), delimiter="\t", quoting=csv.QUOTE_NONE)
    return [row for row in rows if _plain(row["text"] or "")]


def _plain(text):
    """Without what is easily misread: case, blanks, punctuation, and the letters that look alike."""
    return re.sub(r"[^a-z0-9]", "", text.lower()).translate(str.maketrans("i10", "llo"))


def find_text(picture, text, box=None):
    """The centres of the runs of whole words that read as the text, from the top down. `box` limits the search."""
    left, top = box[:2] if box else (0, 0)
    wanted = _plain(text)
    for rendering in _renderings(picture.crop(box)):
        words, places = _words(rendering), []
        for first, word in enumerate(words):
            runs = itertools.accumulate(_plain(later["text"]) for later in words[first : first + len(wanted)])
            if wanted in runs:
                x, y = (int(word[edge]) + int(word[size]) // 2 for edge, size in (("left", "width"), ("top", "height")))
                places.append((left + x // ZOOM, top + y // ZOOM))
        if places:
            return sorted(places, key=lambda place: place[::-1])
    return []
