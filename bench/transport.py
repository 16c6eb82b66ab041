"""QDP beside a plain UDP loop with the same datagrams."""

import collections
import contextlib
import re
import statistics

from rig import network
from rig.machine import Machine
from rig.paths import BUILD
from rig.udp import Shim
from table import Aim, Row

FIGURES = {
    "goodput": ("goodput, Mbit/s", Aim(least=0.7, ratio=True)),
    "processor": ("processor time per datagram, both ends, µs", None),
    "small_window": ("  the protocol's own, 16 segments in flight", None),
    "full_window": ("  the protocol's own, 3,900 segments in flight", None),
    "allocations": ("allocations in 35,000 datagrams", Aim(most=0)),
    "round_trip": ("round trip of 13 bytes, µs", Aim(most=2, ratio=True)),
    "delivered": ("60 frames/s, 20 Mbit/s, 2% loss, 20 ms: whole, %", None),
    "delivery_median": ("  median delivery time, ms", None),
    "delivery_99": ("  99th percentile, ms", None),
    "resident": ("idle connection, MB resident", Aim(most=8)),
}


def measure():
    with contextlib.closing(Machine(window_manager=False)) as machine, Shim(loss=0.02, delay=0.010):
        output = machine.run(BUILD / "bench/transport_probe.exe", network.ADDRESS, Shim.PUBLIC, timeout=600)

    runs = collections.defaultdict(list)
    for subject, figure, value in re.findall(r"^figure (\w+) (\w+) (\S+)", output, re.M):
        runs[subject, figure].append(float(value))
    medians = {key: statistics.median(values) for key, values in runs.items()}

    yield "Transport (reference: a plain UDP loop)"
    for figure, (title, aim) in FIGURES.items():
        yield Row(title, medians["qdp", figure], medians.get(("plain", figure)), aim)
