"""What programs cost, as the kernel accounts for it."""

import contextlib
import ctypes
import re
import time
from dataclasses import dataclass
from pathlib import Path


@dataclass
class Cost:
    processor: float  # % of one core
    resident: float  # MB


def find_process(machine, name):
    for pid in machine.wine_processes():
        with contextlib.suppress(OSError):
            if Path(f"/proc/{pid}/comm").read_text().startswith(name):
                return pid
    raise LookupError(f"{name} is not running")


def under_wine(machine, name):
    """A Windows program, and the server that does for it what the kernel would on Windows."""
    return find_process(machine, name), find_process(machine, "wineserver")


def _processor_seconds(pids):
    def of(pid):
        clock = ctypes.c_int()
        assert ctypes.CDLL(None).clock_getcpuclockid(pid, ctypes.byref(clock)) == 0, f"process {pid} has ended"
        return time.clock_gettime(clock.value)

    return sum(map(of, pids))


def _resident_mb(pid):
    return int(re.search(r"VmRSS:\s*(\d+)", Path(f"/proc/{pid}/status").read_text())[1]) * 1024 / 1e6


def costs(seconds, *subjects):
    """Each subject is some process ids: the processor time is that of all, the memory that of the first."""
    before = [_processor_seconds(pids) for pids in subjects]
    time.sleep(seconds)
    return [
        Cost(100 * (_processor_seconds(pids) - used) / seconds, _resident_mb(pids[0]))
        for pids, used in zip(subjects, before)
    ]
