"""The shipped program as host and as client on two machines of the rig, and FFmpeg between the same two screens."""

import contextlib
import random
import secrets
import time
from dataclasses import dataclass

from numpy import median, percentile
from Xlib import XK, X, display

from cost import Cost, costs, under_wine
from reference import Pipeline
from rig import signaling
from rig.app import App
from rig.glass import Glass
from rig.guest import Guest
from rig.hardware import NVIDIA_ENCODER
from rig.machine import Machine
from rig.paths import BUILD
from rig.qdp import VIDEO0
from rig.sdk import World
from rig.stopwatch import TICKS_PER_MS, Call, Stopwatch, connect_times, frame_times, key_times
from rig.wait import PATIENCE, wait_until
from table import Aim, Row

CHANGES = 100
KEY_PRESSES = 60
SETTLING_SECONDS = 2
COST_SECONDS = 5
FRAME_SECONDS = 10
GUEST_COUNTS = 4, 8
FIRST_COLOR = 0xE020E0  # In no interface.

OWN_STAGES = {
    "to_encoder": "capture to encoder",
    "to_wire": "encoder to socket",
    "to_decoder": "socket to decoder",
    "to_present": "decoder to present",
}
OTHER_STAGES = {"encoder": "the encoder", "wire": "the sockets", "decoder": "the decoder", "display": "the display"}
KEY_STAGES = {
    "to_message": "client: X's key event to the window's message (the system's)",
    "loop_wait": "client: the main loop's wait of client_poll, 1 ms (fixed)",
    "loop_busy": "client: the rest of the main loop's turn, before it looks (ours)",
    "key_states": "client: the modifier keys' states, read from the system (the system's)",
    "locks": "client: waits for locks on the way to the socket (ours)",
    "seal": "client: sealing the datagram (the system's)",
    "to_socket": "client: the rest of the message's conversion and its way to the socket (ours)",
    "wire": "both: sending, the network and receiving (the system's)",
    "to_injection": "host: the socket to SendInput, through the guest's thread (ours)",
    "to_window": "host: SendInput to the window's message (the system's)",
}
# Each stage runs from the moment before it to its own.
CONNECT_STAGES = {
    "click_message": "client: the click to the main thread's message of it",
    "click_frame": "client: to the window thread's frame that sees it",
    "offer_queued": "client: that frame, to the offer's queueing",
    "signal": "client: the signaling thread, to the offer on the socket",
    "gather": "signaling round trips, to the first STUN request",
    "transport": "gathering and checks, to the transport's first datagram",
    "admission": "the datagram's way to the host",
    "configured": "client: its configuration, to the host (the client's)",
    "admitting": "host: the message thread, to admission (ours)",
    "admitted": "host: admission, the first guest's display set-up",
    "looked": "host: the video thread's look, every 100 ms (fixed)",
    "device": "host: settings and outputs, to the capture's device",
    "device_made": "host: making the Direct3D 11 device",
    "duplicate": "host: the desktop's duplication",
    "acquire": "host: to the first frame's request (ours)",
    "acquired": "host: the capture's first frame (the stand-in's)",
    "session": "host: to the encoder's session (ours)",
    "session_open": "host: opening the encoder's session",
    "encoder": "host: to the encoder's start",
    "encoder_open": "host: starting the encoder",
    "key_frame": "host: the first key frame",
    "arrived": "sending it, to its last datagram's arrival",
    "video_thread": "client: to the video thread's wake",
    "decoder": "client: to the decoder's opening",
    "decoder_open": "client: opening the decoder",
    "decode": "client: to the decoder's first unit",
    "present": "client: decoding and presenting it",
    "shown": "the display, to the glass",
}
# What the system takes of some of the host's stages, beside the stage that holds it.
CONNECT_SHARES = {
    "admitted": {
        "broadcast": "the monitors' power broadcast",
        "display_modes": "the display's modes",
    },
}


@dataclass
class Viewing:
    """A stream, as it is from outside."""

    first_picture: float
    latencies: list
    frame_rate: float
    sender: Cost
    receiver: Cost
    laps: tuple  # Of both sides, from the click to the first picture, when watched.


def view(source, sink, connect, processes, watches=()):
    with Glass(source, sink) as glass:
        first_picture = glass.carry(FIRST_COLOR, PATIENCE, connect)
        laps = tuple(watch.read() for watch in watches)
        time.sleep(SETTLING_SECONDS)
        latencies, frame_rate = glass.latencies(CHANGES), glass.frame_rate(FRAME_SECONDS)
    return Viewing(first_picture, latencies, frame_rate, *costs(COST_SECONDS, *processes()), laps)


def raw_ms():
    """The clock that the performance counter of the rig's Windows runs on, though from another start."""
    return 1000 * time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


@dataclass
class KeyPress:
    pressed: float  # On the raw clock, ms.
    shown: float  # In the window, ms on the performance counter.
    counter_ahead: float  # The counter, less the raw clock, ms.

    @property
    def latency(self):
        return self.shown - (self.pressed + self.counter_ahead)


def key_presses(machine, window):
    """From each key press on the machine's keyboard to its message in the key probe's window."""
    presses = []
    with contextlib.closing(display.Display(machine.display)) as keyboard:
        key = keyboard.keysym_to_keycode(XK.XK_a)
        for _ in range(KEY_PRESSES):
            time.sleep(random.uniform(0.02, 0.04))
            keyboard.xtest_fake_input(X.KeyPress, key)
            pressed, pressed_raw = time.time(), raw_ms()
            keyboard.flush()
            seen = window.expect(r"^key (\S+) (\d+)")
            shown, counter = 1000 * float(seen[1]), int(seen[2]) / TICKS_PER_MS
            presses.append(KeyPress(pressed_raw, counter, counter - (shown - 1000 * pressed) - pressed_raw))
            keyboard.xtest_fake_input(X.KeyRelease, key)
            keyboard.sync()
    return presses


class Session:
    """A host in the tray and a client on its list of computers, both with the settings that they ship with."""

    def __init__(self, world, source, sink):
        self.world, self.source, self.sink = world, source, sink
        self.watches = Stopwatch(source), Stopwatch(sink)
        self.host_session = world.backend.open_session(world.owner)
        host = App(source, host_name="Studio").remember(self.host_session)
        host.launch("app_silent=1", hooks=(*NVIDIA_ENCODER, "stopwatch"), env=self.watches[0].env)
        wait_until(lambda: self.host_session.peer_id in world.backend.hosts, "the host to come online")

        client = App(sink, app_host=False).remember(world.backend.open_session(world.owner))
        client.start(hooks=["stopwatch"], env=self.watches[1].env).see("Studio")
        sink.xdotool("mousemove", *client.see("Connect")[-1])
        self.processes = [under_wine(machine, "morvekd") for machine in (source, sink)]

    def connect(self):
        for watch in self.watches:
            watch.reset()
        self.sink.xdotool("mousedown", 1, "sleep", 0.1, "mouseup", 1)
        self.clicked = raw_ms()

    def frame_times(self):
        for watch in self.watches:
            watch.reset()
        time.sleep(FRAME_SECONDS)
        return frame_times(*(watch.read() for watch in self.watches))

    def add_guest(self):
        link = self.world.signaling.join(self.world.backend.open_session(self.world.owner), "client")
        peer = self.world.keep(signaling.connect_as_guest(link, self.host_session.peer_id, secrets.token_hex(8)))
        Guest(peer).join().next_frame(decode=False)
        return peer

    def host_cost(self, peers):
        """Also the frames a second that were encoded, and that the worst served of the scripted guests got."""
        time.sleep(SETTLING_SECONDS)
        before = [peer.pending(VIDEO0) for peer in peers]
        self.watches[0].reset()
        (cost,) = costs(COST_SECONDS, self.processes[0])
        served = min(peer.pending(VIDEO0) - count for peer, count in zip(peers, before))
        return cost, len(self.watches[0].read()[Call.ENCODE]) / COST_SECONDS, served / COST_SECONDS


def cost_rows(title, cost, reference):
    yield Row(f"{title}: processor, % of a core", cost.processor, reference.processor)
    yield Row(f"{title}: resident, MB", cost.resident, reference.resident)


def picture_rows(ours, theirs):
    yield "Picture, 1280x720 at 60 Hz: encoder NVENC on the stand-in over x264, decoder FFmpeg (reference: FFmpeg)"
    yield Row("glass to glass, median, ms", median(ours.latencies), median(theirs.latencies), Aim(most=1.5, ratio=True))
    yield Row("  95th percentile, ms", percentile(ours.latencies, 95), percentile(theirs.latencies, 95))
    yield Row("frames a second", ours.frame_rate, theirs.frame_rate, Aim(least=55))
    yield from cost_rows("host", ours.sender, theirs.sender)
    yield from cost_rows("client", ours.receiver, theirs.receiver)


def frame_rows(stages):
    others = [sum(times) for times in zip(*(stages[stage] for stage in OTHER_STAGES))]
    yield f"Time that our code adds, over {len(others)} frames (reference: their time in all that is not ours)"
    yield Row("median, ms", median(stages["own"]), median(others), Aim(most=2))
    for stage, title in OWN_STAGES.items():
        yield Row(f"  {title}", median(stages[stage]))
    for stage, title in OTHER_STAGES.items():
        yield Row(f"  {title}", None, median(stages[stage]))
    yield Row("99th percentile, ms", percentile(stages["own"], 99), percentile(others, 99), Aim(most=5))


def key_rows(session, source, sink):
    window = source.start(BUILD / "bench/key_probe.exe")
    source.xdotool("windowactivate", "--sync", wait_until(lambda: source.windows("Keys"), "the key probe")[0])
    local = [press.latency for press in key_presses(source, window)]
    for watch in session.watches:
        watch.reset()
    presses = key_presses(sink, window)
    window.kill()
    remote = [press.latency for press in presses]
    host, client = (watch.read() for watch in session.watches)
    stages = key_times(client, host, [(press.pressed + press.counter_ahead, press.shown) for press in presses])
    session.counter_ahead = median([press.counter_ahead for press in presses])

    yield "Key press to the host's window (reference: the host's own keyboard)"
    yield Row("median, ms", median(remote), median(local), Aim(most=2, ratio=True))
    yield Row("95th percentile, ms", percentile(remote, 95), percentile(local, 95))
    yield f"Where a key press spends its time, over {len(stages['own'])} of {len(presses)} (columns: median, 95th percentile)"
    yield Row("our own, ms", median(stages["own"]), percentile(stages["own"], 95), Aim(most=0.5), compared=False)
    for stage, title in KEY_STAGES.items():
        yield Row(f"  {title}", median(stages[stage]), percentile(stages[stage], 95), compared=False)
    unfixed = median([whole - wait for whole, wait in zip(stages["whole"], stages["loop_wait"])])
    yield Row("the whole without the main loop's fixed wait, median, ms", unfixed, median(local))


def connect_rows(session, ours, theirs):
    host, client = ours.laps
    clicked = session.clicked + session.counter_ahead
    moments = connect_times(client, host, clicked, clicked + ours.first_picture)
    yield "Connect to first picture, stage by stage (reference: FFmpeg's pipeline)"
    yield Row("Connect to first picture, ms", ours.first_picture, theirs.first_picture, Aim(most=1.2, ratio=True))
    last, lasted = 0, {}
    for stage, title in CONNECT_STAGES.items():
        moment = moments[stage]
        lasted[stage] = None if moment is None else moment - last
        yield Row(f"  {title}, ms", lasted[stage])
        last = last if moment is None else moment
        for share, what in CONNECT_SHARES.get(stage, {}).items():
            yield Row(f"    of it the system's: {what}, ms", moments["shares"][share])
    yield (
        f"  Of the window thread's way to its frame, {moments['frame_present'] or 0:.1f} ms finishing the present of the"
        f" frame under way and {moments['frame_display'] or 0:.1f} ms in the wait for the display that follows every"
        f" present (fixed); of the signaling thread's way to the offer, {moments['signal_opening'] or 0:.1f} ms"
        " opening its socket, which a client opens with its first offer, as that brings the session (fixed); of the"
        " video thread's way to the decoder's opening,"
        f" {moments['decoder_checks'] or 0:.1f} ms checking the signers of the decoder's libraries and"
        f" {moments['decoder_loads'] or 0:.1f} ms loading them."
    )
    if announcement := moments["announcement"]:
        yield (
            f"  The client's stream announcement reached the host {announcement.after:.1f} ms after the admission's"
            f" datagram; its video thread probed the decoders for {announcement.probe:.1f} ms before sending it"
            f" ({announcement.checks:.1f} ms checking signers, {announcement.loads:.1f} ms loading libraries)."
        )
    gaps = moments["paced"]
    yield (
        f"  Fixed: the client's {len(gaps) + 1} STUN datagrams before the transport's first, each paced 10 or 35 ms"
        f" after the last ({sum(gaps):.0f} ms from the first to the last); a signaling read waits up to 20 ms, but"
        " ends when a message is queued."
    )
    look, pacing, rounds = moments["shares"]["look"], moments["pacing"], moments["rounds"]
    if look is not None and pacing is not None:
        yield Row(
            f"Connect without the fixed waits: the video thread's look ({look:.1f} ms of it after the admission),"
            f" the STUN pacing ({pacing:.1f} ms of sleeps) and the search's polls that ran out ({rounds:.1f} ms), ms",
            ours.first_picture - look - pacing - rounds,
            theirs.first_picture,
            Aim(most=1.2, ratio=True),
        )


def guest_rows(session, alone):
    yield "Host with more guests (reference: with one guest; for the frames, the encodes a second)"
    peers = []
    for count in GUEST_COUNTS:
        peers += [session.add_guest() for _ in range(count - 1 - len(peers))]
        cost, encoded, served = session.host_cost(peers)
        yield from cost_rows(f"{count} guests", cost, alone)
        yield Row(f"{count} guests: frames a second to each", served, encoded)


def idle_notepad(machine):
    notepad = machine.start("notepad")
    wait_until(lambda: machine.windows(".*Notepad"), "Notepad")
    time.sleep(SETTLING_SECONDS)
    (cost,) = costs(COST_SECONDS, under_wine(machine, "notepad"))
    notepad.kill()
    return cost


def measure():
    with World() as world, contextlib.closing(Machine()) as source, contextlib.closing(Machine()) as sink:
        source.start_native("python3", "-m", "rig.desktop")
        notepad = idle_notepad(sink)
        with Pipeline(source, sink) as pipeline:
            theirs = view(source, sink, pipeline.connect, lambda: pipeline.processes)

        session = Session(world, source, sink)
        time.sleep(SETTLING_SECONDS)
        yield "Idle (reference: Notepad)"
        for title, cost in zip(("host, in the tray", "client, visible"), costs(COST_SECONDS, *session.processes)):
            yield from cost_rows(title, cost, notepad)

        ours = view(source, sink, session.connect, lambda: session.processes, session.watches)
        yield from picture_rows(ours, theirs)
        yield from frame_rows(session.frame_times())
        yield from key_rows(session, source, sink)
        yield from connect_rows(session, ours, theirs)
        yield from guest_rows(session, ours.sender)
