"""Where the build leaves things."""

import os
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[2]
BUILD = CHECKOUT / "build"
DIST = BUILD / "dist"
STANDINS = BUILD / "standins"
KEYS = Path(os.environ["MORVEK_KEYS"])  # release, staging and ca, each as .key and .crt
DEPENDENCIES = Path(os.environ["MORVEK_DEPENDENCIES"])


def program(name):
    """The program built from tests/NAME.cpp."""
    return BUILD / "tests" / f"{name}.exe"


def windows_path(path):
    """A path of this machine as Windows programs see it."""
    return "Z:" + str(Path(path).absolute()).replace("/", "\\")
