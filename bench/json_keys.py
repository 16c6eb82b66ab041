"""An object whose 80,000 keys all share one bucket, beside one of 80,000 ordinary keys of the same length."""

import collections
import contextlib
import re
import statistics

from rig.machine import Machine
from rig.paths import BUILD
from table import Aim, Row

STEPS = {
    "parse": "parse, ms",
    "look_up": "look every key up, ms",
    "write": "write, ms",
    "free": "free, ms",
}


def measure():
    with contextlib.closing(Machine(window_manager=False)) as machine:
        output = machine.run(BUILD / "bench/json_probe.exe", timeout=600)

    runs = collections.defaultdict(list)
    for keys, step, value in re.findall(r"^figure (\w+) (\w+) (\S+)", output, re.M):
        runs[keys, step].append(float(value))
    medians = {key: statistics.median(values) for key, values in runs.items()}

    yield "JSON object of 80,000 keys in one bucket (reference: 80,000 ordinary keys)"
    for step, title in STEPS.items():
        yield Row(title, medians["colliding", step], medians["ordinary", step], Aim(most=2, ratio=True))
