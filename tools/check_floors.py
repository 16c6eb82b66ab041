"""Fails when a source includes from a floor that its own does not stand on.

Run by the build from the top of the tree. Each argument is FOLDER=FOLDER,FOLDER...: a floor, or a program's folder,
and the floors directly below it. A header is looked for as the compiler looks for it: beside the source, then under
each folder of the include path. Headers outside every floor, such as those of interfaces/, are open to all.
"""

import os
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])(.+?)[">]', re.MULTILINE)
INCLUDE_ROOTS = ("src", "platform/include", "platform", ".")

below = {floor: set(filter(None, rest.split(","))) for floor, rest in (word.split("=") for word in sys.argv[1:])}


def floor_of(path):
    return max((floor for floor in below if path.is_relative_to(floor)), key=len, default=None)


def reach(floor):
    return {floor}.union(*map(reach, below[floor]))


def header_of(source, quote, name):
    folders = ((source.parent,) if quote == '"' else ()) + INCLUDE_ROOTS
    paths = (Path(os.path.normpath(Path(folder, name))) for folder in folders)
    return next((path for path in paths if path.is_file()), None)


def faults():
    for source in sorted({path for floor in below for path in Path(floor).rglob("*") if path.suffix in (".h", ".cpp")}):
        for quote, name in INCLUDE.findall(source.read_text()):
            header = header_of(source, quote, name)
            if header and floor_of(header) and floor_of(header) not in reach(floor_of(source)):
                yield f"{source}: error: {floor_of(source)} does not stand on {floor_of(header)}, but includes {name}"


sys.exit("\n".join(faults()) or 0)
