"""Reads the stopwatch stand-in, and follows each frame, each key press and a connection through the laps of a host
and of its one client."""

import bisect
import collections
import enum
import math

import numpy

from rig.control import VIDEO_HEADER
from rig.paths import windows_path
from rig.qdp import SEGMENT_SIZE

Call = enum.IntEnum(
    "Call",
    "ACQUIRE ENCODE TAKE_UNIT SEND POLL RECEIVE DECODE TAKE_PICTURE GET_BUFFER PRESENT AWAIT_DISPLAY"
    " DISPATCH LOOP_WAIT INJECT SIGNAL OPEN_ENCODER CREATE_DEVICE DUPLICATE OPEN_SESSION OPEN_DECODER PEEK"
    " KEY_STATE LOCK SEAL COND_WAIT WAKE LOAD CHECK_SIGNER DISPATCH_BUTTON SLEEP",
    start=0,
)
# The host's way from a guest's first datagram to its first frame, numbered apart so that new calls above never move it.
HostCall = enum.IntEnum("HostCall", "WAIT WAKE_DISPLAYS DISPLAY_MODE", start=64)
Lap = collections.namedtuple("Lap", "call thread begin end value")  # The times are in milliseconds.

_LAP = numpy.dtype({"names": Lap._fields, "formats": ["<u4", "<u4", "<i8", "<i8", "<u8"]})
_SHEET = numpy.dtype([("count", "<u8"), ("laps", _LAP, 1 << 18)])
TICKS_PER_MS = 10_000
STUN = 2**64 - 1  # The value of a datagram that is a STUN message.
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
        return Laps(Lap(call, by, begin / TICKS_PER_MS, end / TICKS_PER_MS, n) for call, by, begin, end, n in laps)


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

    def inside(self, thread, call, begin, end):
        """How much of this span the thread spent in calls of this kind."""
        laps = self._by_thread[thread]
        first, stop = (bisect.bisect_left(laps, time, key=_begin) for time in (begin, end))
        overlaps = (
            min(lap.end, end) - max(lap.begin, begin) for lap in laps[max(first - 1, 0) : stop] if lap.call == call
        )
        return sum(overlap for overlap in overlaps if overlap > 0)

    def last_on(self, thread, call, before):
        """The thread's last lap of this kind to end by then."""
        laps = self._by_thread[thread]
        for i in reversed(range(bisect.bisect_left(laps, before, key=_begin))):
            if laps[i].call == call and laps[i].end <= before:
                return laps[i]
        return None

    def first(self, call, after=-math.inf, where=lambda lap: True):
        return next((lap for lap in self.after(after, call) if where(lap)), None)


def _begin(lap):
    return lap.begin


def _end(lap):
    return lap.end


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


_KEY_CALLS = Call.KEY_STATE, Call.LOCK, Call.SEAL


def key_times(client, host, presses):
    """For each stage, the milliseconds that each key press spent there. `presses` are pairs of times on the counter,
    in milliseconds: the key's press on the client's keyboard and its message in the host's window."""
    stages = collections.defaultdict(list)
    for pressed, shown in presses:
        dispatch = client.first(Call.DISPATCH, pressed)
        send = dispatch and next(client.after(dispatch.begin, Call.SEND, dispatch.thread), None)
        if not send or send.begin > dispatch.end:
            continue
        receive = host.first(Call.RECEIVE, send.begin, lambda lap: lap.value == send.value)
        inject = receive and host.first(Call.INJECT, receive.end)
        if not inject or inject.begin > shown:
            continue
        # Until the last look into the queue that found nothing, the event had not reached the program.
        got = client.last_on(dispatch.thread, Call.PEEK, dispatch.begin)
        wait = got and client.last_on(dispatch.thread, Call.LOOP_WAIT, got.begin)
        empty = wait and client.last_on(dispatch.thread, Call.PEEK, wait.begin)
        if not empty:
            continue
        arrived = max(pressed, empty.end)
        waited = client.inside(dispatch.thread, Call.LOOP_WAIT, arrived, got.begin)
        # The key's own laps on the main thread, from its message to the socket.
        inside = {call: client.inside(dispatch.thread, call, dispatch.begin, send.begin) for call in _KEY_CALLS}
        times = {
            "to_message": arrived - pressed + dispatch.begin - got.begin,
            "loop_wait": waited,
            "loop_busy": got.begin - arrived - waited,
            "key_states": inside[Call.KEY_STATE],
            "locks": inside[Call.LOCK],
            "seal": inside[Call.SEAL],
            "to_socket": send.begin - dispatch.begin - sum(inside.values()),
            "wire": receive.end - send.begin,
            "to_injection": inject.begin - receive.end,
            "to_window": shown - inject.begin,
        }
        for stage, time in times.items():
            stages[stage].append(time)
        stages["own"].append(times["loop_busy"] + times["locks"] + times["to_socket"] + times["to_injection"])
        stages["whole"].append(shown - pressed)
    return stages


def connect_times(client, host, clicked, shown):
    """The moments of a connection, in milliseconds after the click (on the counter, as is the first picture's
    `shown`); a moment that the laps do not show is None. "paced" holds the gaps between the client's STUN datagrams
    until the connection, which are paced; "shares" the system's part of some of the host's stages."""
    signal = client.first(Call.SIGNAL, clicked)
    click = signal and _click(client, signal)
    stun = client.first(Call.SEND, clicked, lambda lap: lap.value == STUN)
    checked = stun and client.first(Call.SEND, stun.begin, lambda lap: lap.value != STUN)
    admitted = checked and host.first(Call.RECEIVE, checked.begin, lambda lap: lap.value == checked.value)
    host_moments, shares = _host_start(host, clicked)
    device = host.first(Call.CREATE_DEVICE, clicked)
    duplicated = host.first(Call.DUPLICATE, clicked)
    session = host.first(Call.OPEN_SESSION, clicked)
    opened = host.first(Call.OPEN_ENCODER, clicked)
    unit = opened and host.first(Call.TAKE_UNIT, opened.end)
    arrived = unit and _arrival(host, client, unit)
    decoder = arrived and client.first(Call.OPEN_DECODER, arrived.end)
    woke = decoder and _woken(client, decoder.thread, arrived.end, decoder.begin)
    decoded = client.first(Call.DECODE, clicked)
    presented = decoded and client.first(Call.PRESENT, decoded.end)
    moments = {
        "click_message": click and click.message.begin,
        "click_frame": click and click.frame,
        "offer_queued": click and click.queued,
        "signal": signal and signal.begin,
        "gather": stun and stun.begin,
        "transport": checked and checked.begin,
        "admission": admitted and admitted.end,
        **host_moments,
        "device": device and device.begin,
        "device_made": device and device.end,
        "duplicate": duplicated and duplicated.end,
        **_first_acquisition(host, duplicated),
        "session": session and session.begin,
        "session_open": session and session.end,
        "encoder": opened and opened.begin,
        "encoder_open": opened and opened.end,
        "key_frame": unit and unit.end,
        "arrived": arrived and arrived.end,
        "video_thread": woke,
        "decoder": decoder and decoder.begin,
        "decoder_open": decoder and decoder.end,
        "decode": decoded and decoded.begin,
        "present": presented and presented.end,
        "shown": shown,
    }
    times = {name: None if moment is None else moment - clicked for name, moment in moments.items()}
    times["shares"] = shares
    paced = [
        lap
        for lap in client.after(clicked, Call.SEND)
        if lap.value == STUN and (not checked or lap.begin < checked.begin)
    ]
    inside = {call: decoder and client.inside(decoder.thread, call, woke, decoder.begin) for call in _LIBRARY_CALLS}
    # Of those gaps, what the sending threads slept to keep the pace, and their polls that ran out their time-out (a
    # round of the search waits for its sockets, however long the peer takes), up to the transport's first datagram.
    threads = {lap.thread for lap in paced}
    pacing = (
        stun and checked and sum(client.inside(thread, Call.SLEEP, stun.begin, checked.begin) for thread in threads)
    )
    rounds = (
        stun
        and checked
        and sum(
            min(lap.end, checked.begin) - max(lap.begin, stun.begin)
            for lap in client[Call.POLL]
            if lap.thread in threads and lap.value and lap.end > stun.begin and lap.begin < checked.begin
        )
    )
    return times | {
        "paced": [later.begin - earlier.begin for earlier, later in zip(paced, paced[1:])],
        "pacing": pacing,
        "rounds": rounds,
        "frame_present": click and click.present,
        "frame_display": click and click.display,
        "signal_opening": click and click.opening,
        "announcement": decoder and _announcement(client, host, decoder.thread, admitted),
        "decoder_checks": inside[Call.CHECK_SIGNER],
        "decoder_loads": inside[Call.LOAD],
    }


_LIBRARY_CALLS = Call.CHECK_SIGNER, Call.LOAD
Click = collections.namedtuple("Click", "message frame queued present display opening")
_FRAME_ENDS = Call.COND_WAIT, Call.PRESENT, Call.AWAIT_DISPLAY
_SIGNAL_CONNECT_MS = 10_000  # The time-out of the signaling socket's opening, which is the only wait that long.


def _click(client, signal):
    """The way of the click that sent this offer: the main thread's message of the button's release, the start of the
    window thread's frame that saw it (after the frame under way, whose present and wait for the display are given, or
    after a wait for an event), and that frame's first wake-up of another thread, which is the offer's (or the frame's
    start, when the offer woke nobody). Of the signaling thread's way from there to the offer, `opening` was spent
    opening its socket."""
    message = client.last_before(signal.begin, Call.DISPATCH_BUTTON) if client[Call.DISPATCH_BUTTON] else None
    drawn = client.last_before(signal.begin, Call.PRESENT) if client[Call.PRESENT] else None
    if not message or not drawn or max(message.begin, drawn.begin) > signal.begin:
        return None
    woke = client.first(Call.WAKE, message.end, lambda lap: lap.thread == drawn.thread)
    woke = woke if woke and woke.begin < signal.begin else None
    ends = [lap.end for call in _FRAME_ENDS if (lap := client.last_on(drawn.thread, call, (woke or signal).begin))]
    frame = max([message.end, *ends])
    queued = woke.begin if woke else frame
    opening = sum(
        min(lap.end, signal.begin) - max(lap.begin, queued)
        for lap in client.after(queued - _SIGNAL_CONNECT_MS, Call.COND_WAIT, signal.thread)
        if lap.value == _SIGNAL_CONNECT_MS and lap.begin < signal.begin and lap.end > queued
    )
    return Click(
        message,
        frame,
        queued,
        client.inside(drawn.thread, Call.PRESENT, message.end, frame),
        client.inside(drawn.thread, Call.AWAIT_DISPLAY, message.end, frame),
        opening,
    )


Announcement = collections.namedtuple("Announcement", "after probe checks loads")


def _announcement(client, host, thread, admitted):
    """The first stream's announcement by its thread, which first probes the decoders: its arrival at the host after the
    admission's datagram, how long the thread took to send it, and how much of that went into checking and loading
    libraries."""
    laps = [lap for call in Call for lap in client[call] if lap.thread == thread]
    start = min((lap.begin for lap in laps), default=None)
    sent = start is not None and client.first(Call.SEND, start, lambda lap: lap.thread == thread)
    arrived = sent and admitted and host.first(Call.RECEIVE, sent.begin, lambda lap: lap.value == sent.value)
    if not arrived:
        return None
    inside = [client.inside(thread, call, start, sent.begin) for call in _LIBRARY_CALLS]
    return Announcement(arrived.end - admitted.end, sent.begin - start, *inside)


def _woken(client, thread, since, before):
    """When the thread last came out of a wait on a condition between the two moments; `since` if it did not."""
    lap = client.last_on(thread, Call.COND_WAIT, before)
    return lap.end if lap and lap.end >= since else since


def _host_start(host, clicked):
    """The host's moments from the transport's first datagram to the video thread's wake, and the shares of them that
    the system takes."""
    setup = host.first(HostCall.WAKE_DISPLAYS, clicked)  # The first guest's set-up begins with it.
    # The last datagram before it carried the guest's configuration.
    received = setup and max(
        (lap for lap in host[Call.RECEIVE] if clicked <= lap.end <= setup.begin), key=_end, default=None
    )
    admitted = setup and next(host.after(setup.end, Call.SEND, setup.thread), None)  # Its first message to the guest.
    device = host.first(Call.CREATE_DEVICE, clicked)
    looked = device and host.last_on(device.thread, HostCall.WAIT, device.begin)
    shares = {
        "broadcast": setup and setup.end - setup.begin,
        "display_modes": admitted and host.inside(setup.thread, HostCall.DISPLAY_MODE, setup.end, admitted.begin),
    }
    # Only the part of the look's wait that the guest waited through is the fixed wait's.
    shares["look"] = looked and admitted and looked.end - max(looked.begin, admitted.begin)
    moments = {
        "configured": received and received.end,
        "admitting": setup and setup.begin,
        "admitted": admitted and admitted.begin,
        "looked": looked and looked.end,
    }
    return moments, shares


def _first_acquisition(host, duplicated):
    """The first frame that the capture asks for."""
    acquired = duplicated and next(host.after(duplicated.end, Call.ACQUIRE, duplicated.thread), None)
    return {"acquire": acquired and acquired.begin, "acquired": acquired and acquired.end}


def _arrival(host, client, unit):
    """The client's receipt of the last datagram of a unit that the host took from its encoder."""
    sends = host.after(unit.end, Call.SEND, unit.thread)
    sent = [next(sends, None) for _ in range(math.ceil((_LENGTH_SIZE + VIDEO_HEADER.size + unit.value) / SEGMENT_SIZE))]
    return sent[-1] and client.first(Call.RECEIVE, sent[-1].begin, lambda lap: lap.value == sent[-1].value)
