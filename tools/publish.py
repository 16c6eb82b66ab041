"""publish.py FOLDER CHANNEL...: lays out in FOLDER what the build server serves of this build on each channel.

The tree is the server's, path for path: copy it to the server's root as it is, binary/ before appdata/, since a
library must be there before the file that names its hash. Every binary is the signed one of build/dist.
"""

import hashlib
import json
import re
import sys
from pathlib import Path

from rig.paths import DIST

PROGRAMS = {"service": "mservice.exe", "loader": "morvekd.exe"}


def write(path, content):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)


def publish(folder, channel):
    """Writes one channel's files under FOLDER/channel/CHANNEL, and returns their paths."""
    if not re.fullmatch(r"[A-Za-z0-9_-]+", channel):
        sys.exit(f"publish: {channel!r} is not a channel's name: letters, digits, - and _ only")
    root = Path(folder, "channel", channel)
    latest = (DIST / "skel/appdata.json").read_bytes()
    library = json.loads(latest)["so_name"]
    content = (DIST / "skel" / library).read_bytes()
    if hashlib.sha256(content).hexdigest() != json.loads(latest)["hash"]:
        sys.exit(f"publish: skel/{library} is not the library that skel/appdata.json names; build again")

    write(root / "binary/windows/gz" / library, content)
    write(root / "appdata/windows/latest", latest)
    for component, name in PROGRAMS.items():
        program = (DIST / name).read_bytes()
        write(root / component / "windows" / name, program)
        write(root / component / "windows/hash", hashlib.sha256(program).hexdigest().encode())
    return sorted(path for path in root.rglob("*") if path.is_file())


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip())
    for name in sys.argv[2:]:
        for path in publish(sys.argv[1], name):
            print(path)
