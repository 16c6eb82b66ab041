"""./dev bench [NAME...]: every figure beside its reference from the same run. docs/performance.md has the method."""

import argparse
import os

import json_keys
import stream
import transport
from rig import network
from table import print_table

BENCHES = {"stream": stream.measure, "transport": transport.measure, "json": json_keys.measure}

parser = argparse.ArgumentParser(prog="./dev bench")
parser.add_argument("names", nargs="*", choices=BENCHES)
names = parser.parse_args().names or BENCHES

print(f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}. The figures mean little unless the machine is quiet.")
network.isolate()
print_table(entry for name in names for entry in BENCHES[name]())
