"""./dev soak [MINUTES] [--count]: the shipped programs stream over a lossy network while everything around them comes
and goes.

Every round puts host and client through the same abuse and ends in the same state, where what they hold is counted.
Growth is the slope of a line fitted by least squares over every round but the first, which loads libraries and fills
caches. With --count, each round also says where each program's memory is (tests/rig/standins/memory_count), and the
whole counts are left in the folder that the last line names.
"""

import argparse
import itertools
import random
import signal
import statistics
import sys
import tempfile
import time
from contextlib import ExitStack, closing
from pathlib import Path

from rig import media, network
from rig.app import App
from rig.duplication import Duplication
from rig.glass import Glass
from rig.hardware import NVIDIA_ENCODER
from rig.machine import Machine
from rig.paths import BUILD, STANDINS, windows_path
from rig.sdk import CONNECT_RESULT, World
from rig.signaling import QDP, SCTP, Signaling
from rig.stun import StunServer
from rig.udp import Shim
from rig.wait import PATIENCE, wait_until

FIGURES = ("threads", "handles", "MB")
# Resident memory may grow by this much a round, by the least-squares slope: no more than a day of hourly connections
# would make 12 MB.
MB_PER_ROUND = 0.5
# Threads and handles may show no trend. Counted while work is in flight, they stand a few above their level in some
# rounds, and a cache that opens one for good steps up once: neither is a trend. A trend is a median of the slopes
# between every two rounds (Theil and Sen's) that adds up to more than one over the run.
TREND_OVER_RUN = 1


# What the soak changes below Wine, where a Windows machine would have a graphics driver and a heap of its own, so that
# resident memory tells what the programs hold:
BELOW_WINE = {
    # The software Vulkan driver keeps a resource for each command buffer that binds part of a vertex buffer, as the
    # translation of Direct3D 11 does in every frame that it draws: half a kilobyte a frame. A layer binds them whole.
    "VK_ADD_LAYER_PATH": str(STANDINS / "layers"),
    "VK_LOADER_LAYERS_ENABLE": "VK_LAYER_RIG_vertex_buffers",
    # The driver makes and frees some 60 MB with each graphics device, which the host makes again once a stream has
    # had no guest for a minute. With an arena for each thread and large blocks among the small ones, the C library's
    # heaps would fragment and stay resident round after round; one arena, with large blocks mapped apart, gives them
    # back.
    "GLIBC_TUNABLES": "glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=32768",
}


class Trim:
    """Asks heap_trim, preloaded into a program, to give the C library's free pages back, before the program is
    counted: what the graphics driver freed says nothing of what the program holds."""

    HOOKS = ("heap_trim",)

    def __init__(self, machine, name):
        self.name, self.number = name, 0
        self.folder = machine.drive_c / f"heap_trim_{name}"
        self.folder.mkdir()
        self.env = {"RIG_HEAP_TRIM": str(self.folder)}

    def __call__(self):
        self.number += 1
        (self.folder / "trim.tmp").write_text(str(self.number))
        (self.folder / "trim.tmp").rename(self.folder / "trim")
        wait_until((self.folder / f"trimmed-{self.number}").exists, f"the {self.name}'s heap trimmed")


class Counts:
    """Asks memory_count, loaded into a program, where its memory is; keeps each answer in a folder of its own."""

    HOOKS = ("memory_count",)

    def __init__(self, machine, name, kept):
        self.name, self.kept = name, kept
        self.folder = machine.drive_c / f"memory_count_{name}"
        self.folder.mkdir()
        self.env = {"RIG_MEMORY_COUNT": windows_path(self.folder), "RIG_MEMORY_COUNT_UNIX": str(self.folder)}

    def take(self, number):
        (self.folder / "ask.tmp").write_text(str(number))
        (self.folder / "ask.tmp").rename(self.folder / "ask")
        answers = [self.folder / f"{half}-{number}.txt" for half in ("windows", "unix")]
        wait_until(lambda: all(answer.exists() for answer in answers), f"the {self.name}'s memory count")
        text = "".join(answer.read_text() for answer in answers)
        (self.kept / f"{self.name}-{number:03}.txt").write_text(text)
        return summary(text)


def summary(text):
    """The megabytes of each place where memory may go."""
    figures = {}
    for line in text.splitlines():
        words = line.split()
        if words[:2] == ["malloc", "module"]:
            figures[f"ours {words[2]}"] = int(words[3])
        elif words[0] == "heap":
            figures[f"heap {words[1]}"] = figures.get(f"heap {words[1]}", 0) + int(words[3])
        elif words[0] == "committed" and len(words) == 3:
            figures[f"committed {words[1]}"] = int(words[2])
        elif words[0] == "libc" and words[1] == "used":
            figures["libc used"] = int(words[2])
        elif words[0] == "status":
            figures[words[1].rstrip(":")] = int(words[2]) * 1024
        elif words[0] == "resident" and not words[2].startswith("/"):
            figures[f"rss {words[2]}"] = int(words[1]) * 1024
    return {name: round(value / 1e6, 1) for name, value in figures.items()}


class Soak:
    def __init__(self, resources, kept=None):
        self.world = world = resources.enter_context(World())
        world.stun.close()
        world.keep(Shim(loss=0.02, delay=0.01, reorder=0.01))
        world.keep(StunServer(public=Shim.PUBLIC))
        there, here, self.elsewhere = (resources.enter_context(closing(Machine())) for _ in range(3))

        machines = {"host": there, "client": here}
        self.trims = {name: Trim(machine, name) for name, machine in machines.items()}
        self.counts = {name: Counts(machine, name, kept) for name, machine in machines.items()} if kept else {}

        # The client goes first, so that the port on which links are handed over is its own.
        self.client = App(here, app_host=False).remember(world.backend.open_session(world.owner))
        self.client.start(**self.options("client"))
        self.desktop = there.start_native("python3", "-m", "rig.desktop")
        self.duplication = Duplication(there.folder)
        self.tone = media.play_tone(there, 440)
        self.session = world.backend.open_session(world.owner)
        self.host = App(there, server_admin_mute=False).remember(self.session)
        self.host.process = self.host.launch("app_silent=1", **self.options("host", NVIDIA_ENCODER))
        self.glass = resources.enter_context(Glass(there, here))
        self.kinds = []  # Of each round, the kinds of handles that each program holds.
        self.killed = None  # The transport of the guest killed in this round, if one was.
        # SChannel keeps the key of each DTLS session's deleted container, and nothing else may leave a deleted key.
        self.dtls_sessions = {"host": 0, "client": 0}

    def options(self, name, hooks=()):
        """How to start the host or the client: its hooks and its environment."""
        counts = self.counts.get(name)
        graphics = self.duplication.env if name == "host" else {}
        return {
            "hooks": (*hooks, *Trim.HOOKS, *(Counts.HOOKS if counts else ())),
            "env": BELOW_WINE | graphics | self.trims[name].env | (counts.env if counts else {}),
        }

    def guests_are(self, count):
        def listed():
            updates = self.world.signaling.link(self.session, "host").payloads("conn_update")
            return updates and len(updates[-1]["guests"]) == count

        # A guest that died is noticed after 60 s of silence.
        wait_until(listed, f"{count} guests", timeout=2 * PATIENCE)

    def picture_follows(self):
        for color in 0xE02020, 0x20C040, 0x2040E0:
            self.glass.carry(color, timeout=PATIENCE)

    def connect_client(self):
        self.guests_are(0)
        self.client.see("Reload")
        assert self.client.launch(f"morvek://peer_id={self.session.peer_id}").wait() == 0
        self.client.click("Yes, connect")
        self.guests_are(1)
        self.picture_follows()

    def desktop_goes_still(self):
        """The ball stops for a moment, as a desktop does: with nothing new to capture, the host presents a frame of its
        own to have the desktop composed again."""
        presents = self.duplication.presents
        self.desktop.popen.send_signal(signal.SIGSTOP)
        try:
            wait_until(lambda: self.duplication.presents > presents, "a still desktop composed again")
        finally:
            self.desktop.popen.send_signal(signal.SIGCONT)

    def disconnect_client(self):
        self.client.press("ctrl+alt+grave")

    def visit(self, protocol):
        guest = self.world.client(self.elsewhere, hooks=["schannel"])
        self.dtls_sessions["host"] += protocol == SCTP
        assert guest.connect(peer=self.session.peer_id, protocol=protocol) == 0
        assert guest.event("status", kind=CONNECT_RESULT)["code"] == 0
        time.sleep(random.uniform(0, 3))
        return guest

    def restart_signaling(self):
        self.world.signaling.close()
        time.sleep(2)
        self.world.signaling = self.world.keep(Signaling(self.world.backend))
        self.world.signaling.link(self.session, "host")

    def round(self, number):
        self.killed = random.choice((QDP, SCTP)) if number % 4 == 2 else None
        # A tone plays for five minutes, and the soak lasts longer.
        self.tone.kill()
        self.tone = media.play_tone(self.host.machine, 440)
        self.connect_client()
        self.desktop_goes_still()
        if self.killed:
            self.visit(self.killed).process.kill()
        for protocol in QDP, SCTP, QDP:
            guest = self.visit(protocol)
            self.picture_follows()
            guest.disconnect()
            assert guest.process.wait() == 0
        self.restart_signaling()
        self.guests_are(1)
        self.picture_follows()
        wait_until(lambda: media.heard_on(self.client.machine) == 440, "the host's sound")

        held, where = {}, {}
        for name, app in ("host", self.host), ("client", self.client):
            self.trims[name]()
            *counts, deleted_keys = app.resources()
            held |= {f"{name} {what}": amount for what, amount in zip(FIGURES, counts)}
            if self.counts:
                where |= {f"{name} {what}": mb for what, mb in self.counts[name].take(number).items()}
            sessions = self.dtls_sessions[name]
            assert (
                deleted_keys <= sessions
            ), f"the {name} holds {deleted_keys} deleted keys after {sessions} DTLS sessions"
        self.kinds.append({name: app.handle_kinds() for name, app in (("host", self.host), ("client", self.client))})
        self.disconnect_client()
        return held, where


def slope(values):
    """The least-squares slope of values taken once a round, per round."""
    return statistics.linear_regression(range(len(values)), values).slope


def median_slope(values):
    """The median of the slopes between every two values, which a few outlying rounds or one step do not move."""
    pairs = itertools.combinations(enumerate(values), 2)
    return statistics.median((late - early) / (j - i) for (i, early), (j, late) in pairs)


def growth(rounds, kinds):
    """What grew over every round but the first: resident memory by more than MB_PER_ROUND a round, threads and
    handles by a trend."""
    later = rounds[1:]
    for figure in rounds[0]:
        name, what = figure.split()
        values = [held[figure] for held in later]
        per_round = slope(values) if what == "MB" else median_slope(values)
        over_run = per_round * (len(later) - 1)
        fit = "least squares" if what == "MB" else "median"
        print(f"{figure}: {per_round:+.3f} a round ({fit}), {over_run:+.1f} over rounds 2 to {len(rounds)}")
        if what == "MB" and per_round > MB_PER_ROUND:
            yield f"{figure} grew by {per_round:.2f} a round, more than {MB_PER_ROUND}"
        if what != "MB" and over_run > TREND_OVER_RUN:
            yield f"{figure} grew by {per_round:.3f} a round, {over_run:.1f} over the run"
            if what == "handles":
                grown = kinds[-1][name] - kinds[1][name]
                yield from (f"  {count} more of kind {kind or '(none)'}" for kind, count in grown.most_common())


def where_it_went(places):
    """The slope of each place where memory was counted, largest first."""
    later = places[1:]
    slopes = {place: slope([where[place] for where in later if place in where]) for place in places[-1]}
    for place, per_round in sorted(slopes.items(), key=lambda item: -abs(item[1])):
        print(f"  {place}: {later[0].get(place)} to {later[-1][place]} MB, {per_round:+.2f} a round")


def main(minutes=10, count=False):
    network.isolate()
    kept = Path(tempfile.mkdtemp(prefix="soak-count-", dir=BUILD)) if count else None
    with ExitStack() as resources:
        soak, rounds, places = Soak(resources, kept), [], []
        end = time.monotonic() + 60 * float(minutes)
        try:
            for number in itertools.takewhile(lambda number: number < 4 or time.monotonic() < end, itertools.count(1)):
                held, where = soak.round(number)
                rounds.append(held)
                places.append(where)
                killed = {None: "", QDP: " (a QDP guest killed)", SCTP: " (an SCTP guest killed)"}[soak.killed]
                print(f"round {number:2}:", ", ".join(f"{k} {v}" for k, v in held.items()) + killed, flush=True)
                if count:
                    print("         ", ", ".join(f"{k} {v}" for k, v in where.items()), flush=True)
            assert soak.client.quit() == 0 and soak.host.quit() == 0
        except Exception:
            for app in soak.host, soak.client:
                print(*app.process.lines[-40:], "", sep="\n")
            raise
    grown = "\n".join(growth(rounds, soak.kinds))
    if count:
        print("Where the memory went, by the slope over every round but the first:")
        where_it_went(places)
        print(f"The counts are in {kept}.")
    return grown or print("No crash, no hang and no growth.")


if __name__ == "__main__":
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("minutes", nargs="?", default=10, type=float)
    arguments.add_argument("--count", action="store_true", help="say where each program's memory is, every round")
    sys.exit(main(**vars(arguments.parse_args())))
