"""Fails when a source includes from a floor that its own does not stand on.

Run by the build from the top of the tree. Each argument is FOLDER=FOLDER,FOLDER...: a floor and those directly below.
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^#include "(.+)"', re.MULTILINE)
INCLUDE_ROOTS = ("src", "platform/include", "platform")

below = {floor: set(filter(None, rest.split(","))) for floor, rest in (word.split("=") for word in sys.argv[1:])}


def floor_of(path):
    return max((floor for floor in below if path.is_relative_to(floor)), key=len)


def reach(floor):
    return {floor}.union(*map(reach, below[floor]))


def faults():
    for source in sorted({path for floor in below for path in Path(floor).rglob("*") if path.suffix in (".h", ".cpp")}):
        for name in INCLUDE.findall(source.read_text()):
            header = next((Path(root, name) for root in INCLUDE_ROOTS if Path(root, name).exists()), None)
            if header and floor_of(header) not in reach(floor_of(source)):
                yield f"{source}: error: {floor_of(source)} does not stand on {floor_of(header)}, but includes {name}"


sys.exit("\n".join(faults()) or 0)
