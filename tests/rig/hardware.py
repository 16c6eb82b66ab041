"""Graphics adapters with video hardware: the `hooks` that give a process one, and what its stand-ins report.

tests/rig/standins/video/runtime.h lists the variables that they read.
"""

from contextlib import contextmanager

_DECODING = ("avutil-56", "avcodec-58")
NVIDIA_ENCODER = ("nvEncodeAPI64",)
ADAPTERS = {
    "nvidia": (*NVIDIA_ENCODER, *_DECODING, "nvcuda", "nvcuvid"),
    "amd": (*_DECODING, "amfrt64"),
    "intel": (*_DECODING, "libmfxhw64"),
}

REPORT = {"RIG_VIDEO_REPORT": "1"}


@contextmanager
def failing(probe, fault):
    """For a probe that has the command "set"."""
    probe.ask("set", "RIG_VIDEO_FAULT", fault)
    yield
    probe.ask("set", "RIG_VIDEO_FAULT", "-")


def reports(process, topic):
    """Each line of a topic so far, as a dictionary."""
    lines = (line.split()[2:] for line in list(process.lines) if line.startswith(f"video: {topic} "))
    return [{name: int(value) for name, value in (word.split("=") for word in words)} for words in lines]


def told(process, topic):
    """The latest value of everything under a topic."""
    return {name: value for report in reports(process, topic) for name, value in report.items()}


def assert_nothing_left(process):
    """Ends the process."""
    assert process.wait() == 0
    left = reports(process, "left")
    assert left and all(report == {"objects": 0} for report in left)
