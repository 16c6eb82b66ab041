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
from rig.stopwatch import Call, Stopwatch, frame_times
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


@dataclass
class Viewing:
    """A stream, as it is from outside."""

    first_picture: float
    latencies: list
    frame_rate: float
    sender: Cost
    receiver: Cost


def view(source, sink, connect, processes):
    with Glass(source, sink) as glass:
        first_picture = glass.carry(FIRST_COLOR, PATIENCE, connect)
        time.sleep(SETTLING_SECONDS)
        latencies, frame_rate = glass.latencies(CHANGES), glass.frame_rate(FRAME_SECONDS)
    return Viewing(first_picture, latencies, frame_rate, *costs(COST_SECONDS, *processes()))


def key_times(machine, window):
    """Milliseconds from each key press on the machine's keyboard to its message in the key probe's window."""
    times = []
    with contextlib.closing(display.Display(machine.display)) as keyboard:
        key = keyboard.keysym_to_keycode(XK.XK_a)
        for _ in range(KEY_PRESSES):
            time.sleep(random.uniform(0.02, 0.04))
            keyboard.xtest_fake_input(X.KeyPress, key)
            pressed = time.time()
            keyboard.flush()
            times.append(1000 * (float(window.expect(r"^key (\S+)")[1]) - pressed))
            keyboard.xtest_fake_input(X.KeyRelease, key)
            keyboard.sync()
    return times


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
        self.sink.xdotool("mousedown", 1, "sleep", 0.1, "mouseup", 1)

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
    yield Row("Connect to first picture, ms", ours.first_picture, theirs.first_picture)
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


def key_rows(source, sink):
    window = source.start(BUILD / "bench/key_probe.exe")
    source.xdotool("windowactivate", "--sync", wait_until(lambda: source.windows("Keys"), "the key probe")[0])
    local, remote = key_times(source, window), key_times(sink, window)
    window.kill()
    yield "Key press to the host's window (reference: the host's own keyboard)"
    yield Row("median, ms", median(remote), median(local))
    yield Row("95th percentile, ms", percentile(remote, 95), percentile(local, 95))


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

        ours = view(source, sink, session.connect, lambda: session.processes)
        yield from picture_rows(ours, theirs)
        yield from frame_rows(session.frame_times())
        yield from key_rows(source, sink)
        yield from guest_rows(session, ours.sender)
