"""Reads the stopwatch stand-in, and follows each frame through the laps of a host and of its one client."""

import bisect
import collections
import enum
import math

import numpy

from rig.control import VIDEO_HEADER
from rig.paths import windows_path
from rig.qdp import SEGMENT_SIZE

Call = enum.IntEnum(
    "Call", "ACQUIRE ENCODE TAKE_UNIT SEND POLL RECEIVE DECODE TAKE_PICTURE GET_BUFFER PRESENT AWAIT_DISPLAY", start=0
)
Lap = collections.namedtuple("Lap", "call thread begin end value")  # The times are in milliseconds.

_LAP = numpy.dtype({"names": Lap._fields, "formats": ["<u4", "<u4", "<i8", "<i8", "<u8"]})
_SHEET = numpy.dtype([("count", "<u8"), ("laps", _LAP, 1 << 18)])
_TICKS_PER_MS = 10_000
_LENGTH_SIZE = 4


class Stopwatch:
    """Start the program with `env`, and with "stopwatch" as the last of its hooks."""

    def __init__(self, machine):
        path = machine.folder / "stopwatch"
        self._sheet = numpy.memmap(path, _SHEET, "w+", shape=1)[0]
        self._first = 0
        self.env = {"RIG_STOPWATCH": windows_path(path)}

    def reset(self):
        self._first = int(self._sheet["count"])

    def read(self):
        """The laps since the reset."""
        laps = self._sheet["laps"].take(range(self._first, int(self._sheet["count"])), mode="wrap").tolist()
        return Laps(Lap(call, by, begin / _TICKS_PER_MS, end / _TICKS_PER_MS, n) for call, by, begin, end, n in laps)


class Laps:
    def __init__(self, laps):
        self._by_call, self._by_thread = collections.defaultdict(list), collections.defaultdict(list)
        for lap in sorted(laps, key=_begin):
            self._by_call[lap.call].append(lap)
            self._by_thread[lap.thread].append(lap)

    def __getitem__(self, call):
        return self._by_call[call]

    def after(self, time, call, thread=None):
        laps = self._by_thread[thread] if thread else self[call]
        return (laps[i] for i in range(bisect.bisect_left(laps, time, key=_begin), len(laps)) if laps[i].call == call)

    def last_before(self, time, call):
        return self[call][bisect.bisect_left(self[call], time, key=_begin) - 1]

    def outside_calls(self, thread, begin, end):
        """How much of this span the thread did not spend in a timed call."""
        laps = self._by_thread[thread]
        first, stop = (bisect.bisect_left(laps, time, key=_begin) for time in (begin, end))
        overlaps = (min(lap.end, end) - max(lap.begin, begin) for lap in laps[max(first - 1, 0) : stop])
        return end - begin - sum(overlap for overlap in overlaps if overlap > 0)


def _begin(lap):
    return lap.begin


def _follow(captured, host, client, arrivals):
    encode = next(host.after(captured.end, Call.ENCODE))
    unit = next(host.after(encode.end, Call.TAKE_UNIT))
    sends = host.after(unit.end, Call.SEND, unit.thread)
    sent = [next(sends) for _ in range(math.ceil((_LENGTH_SIZE + VIDEO_HEADER.size + unit.value) / SEGMENT_SIZE))]
    first, last = arrivals[sent[0].value], arrivals[sent[-1].value]
    decode = next(lap for lap in client.after(last.end, Call.DECODE) if lap.value == unit.value)
    picture = next(client.after(decode.end, Call.TAKE_PICTURE))
    drawn = next(client.after(picture.end, Call.GET_BUFFER))
    present = next(client.after(drawn.end, Call.PRESENT))
    shown = next(client.after(present.end, Call.AWAIT_DISPLAY))

    own = {
        "to_encoder": encode.begin - captured.end,
        "to_wire": host.outside_calls(unit.thread, encode.end, sent[-1].begin),
        "to_decoder": client.outside_calls(first.thread, first.end, last.end) + decode.begin - last.end,
        "to_present": client.outside_calls(present.thread, picture.end, present.begin),
    }
    return own | {
        "own": sum(own.values()),
        "encoder": encode.end - encode.begin,
        "wire": last.end - sent[0].begin,
        "decoder": picture.end - decode.begin,
        "display": shown.end - present.begin,
    }


def frame_times(host, client):
    """For each stage of the way, the milliseconds that every frame spent there. "own" is the sum of the "to_" stages."""
    arrivals = {lap.value: lap for lap in client[Call.RECEIVE]}
    stages = collections.defaultdict(list)
    for encode in host[Call.ENCODE][1:]:
        try:
            times = _follow(host.last_before(encode.begin, Call.ACQUIRE), host, client, arrivals)
        except (StopIteration, KeyError):
            continue  # It was on its way when the watches were reset or read.
        for stage, time in times.items():
            stages[stage].append(time)
    return stages
