"""What the backend serves to anyone: error texts, the downtime notice, the changelog and the users' pictures."""

import colorsys
import io
import json
import re

from PIL import Image, ImageDraw

from rig import operator
from rig.paths import CHECKOUT

# The starting set that docs/servers.md offers operators: what the rig serves is what they are given.
PUBLISHED = CHECKOUT / "docs/public"


def documents():
    """By path, with the operator's support host in the links."""
    files = (path for path in PUBLISHED.rglob("*.json") if path.is_file())
    texts = {"/" + path.relative_to(PUBLISHED).as_posix(): path.read_text() for path in files}
    return {
        path: json.loads(text.replace("support.morvek.test", operator.SUPPORT_HOST)) for path, text in texts.items()
    }


def avatar(path, users):
    """A JPEG of the size that the path asks for, in a colour of that user's own; None for an unknown user."""
    match = re.fullmatch(r"/cdn-cgi/image/w=(\d+),h=(\d+),[^/]*/avatars/(\d+)/avatar", path)
    if not match or int(match[3]) not in users:
        return None
    width, height, user_id = map(int, match.groups())
    color = tuple(round(255 * part) for part in colorsys.hsv_to_rgb(user_id * 0.618 % 1, 0.6, 0.8))
    picture, file = Image.new("RGB", (width, height), color), io.BytesIO()
    draw = ImageDraw.Draw(picture)
    draw.ellipse((0.33 * width, 0.18 * height, 0.67 * width, 0.52 * height), "white")
    draw.ellipse((0.18 * width, 0.6 * height, 0.82 * width, 1.3 * height), "white")
    picture.save(file, "JPEG", quality=90)
    return file.getvalue()
