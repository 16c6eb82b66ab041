"""QDP beside a plain UDP loop with the same datagrams."""

import collections
import contextlib
import re
import statistics

from rig import network
from rig.machine import Machine
from rig.paths import BUILD
from rig.udp import Shim

FIGURES = {
    "goodput": "goodput, Mbit/s (aim: at least 0.7 of plain)",
    "processor": "processor time per datagram, both ends, us",
    "small_window": "  the protocol's own, 16 segments in flight",
    "full_window": "  the protocol's own, 3,900 segments in flight",
    "allocations": "allocations in 35,000 datagrams (aim: 0)",
    "round_trip": "round trip of 13 bytes, us (aim: at most 2 of plain)",
    "delivered": "60 frames/s, 20 Mbit/s, 2% loss, 20 ms: whole, %",
    "delivery_median": "  median delivery time, ms",
    "delivery_99": "  99th percentile, ms",
    "resident": "idle connection, MB resident (aim: under 8)",
}

network.isolate()
with contextlib.closing(Machine(window_manager=False)) as machine, Shim(loss=0.02, delay=0.010):
    output = machine.run(BUILD / "bench/transport_probe.exe", network.ADDRESS, Shim.PUBLIC, timeout=600)

runs = collections.defaultdict(list)
for subject, figure, value in re.findall(r"^figure (\w+) (\w+) (\S+)", output, re.M):
    runs[subject, figure].append(float(value))

print(f"{'':56}{'QDP':>10}{'plain':>10}{'ratio':>8}")
for figure, title in FIGURES.items():
    qdp = statistics.median(runs["qdp", figure])
    line = f"{title:56}{qdp:10.1f}"
    if runs["plain", figure]:
        plain = statistics.median(runs["plain", figure])
        line += f"{plain:10.1f}" + (f"{qdp / plain:8.2f}" if plain else "")
    print(line)
