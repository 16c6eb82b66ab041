"""./dev soak [MINUTES]: the shipped programs stream over a lossy network while everything around them comes and goes.

Every round puts host and client through the same abuse and ends in the same state, where what they hold is counted.
"""

import itertools
import random
import statistics
import sys
import time
from contextlib import ExitStack, closing

from rig import media, network
from rig.app import App
from rig.glass import Glass
from rig.hardware import NVIDIA_ENCODER
from rig.machine import Machine
from rig.sdk import CONNECT_RESULT, World
from rig.signaling import QDP, SCTP, Signaling
from rig.stun import StunServer
from rig.udp import Shim
from rig.wait import PATIENCE, wait_until

# How much more the last rounds may hold than the early ones: what is in flight at the moment of counting.
SLACK = {"threads": 3, "handles": 12, "MB": 24}


class Soak:
    def __init__(self, resources):
        self.world = world = resources.enter_context(World())
        world.stun.close()
        world.keep(Shim(loss=0.02, delay=0.01, reorder=0.01))
        world.keep(StunServer(public=Shim.PUBLIC))
        there, here, self.elsewhere = (resources.enter_context(closing(Machine())) for _ in range(3))

        # The client goes first, so that the port on which links are handed over is its own.
        self.client = App(here, app_host=False).remember(world.backend.open_session(world.owner)).start()
        there.start_native("python3", "-m", "rig.desktop")
        self.tone = media.play_tone(there, 440)
        self.session = world.backend.open_session(world.owner)
        self.host = App(there, server_admin_mute=False).remember(self.session)
        self.host.process = self.host.launch("app_silent=1", hooks=NVIDIA_ENCODER)
        self.glass = resources.enter_context(Glass(there, here))
        self.kinds = []  # Of each round, the kinds of handles that each program holds.
        # SChannel keeps the key of each DTLS session's deleted container, and nothing else may leave a deleted key.
        self.dtls_sessions = {"host": 0, "client": 0}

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
        self.guests_are(1)
        self.picture_follows()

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

    def round(self, kill):
        # A tone plays for five minutes, and the soak lasts longer.
        self.tone.kill()
        self.tone = media.play_tone(self.host.machine, 440)
        self.connect_client()
        if kill:
            self.visit(random.choice((QDP, SCTP))).process.kill()
        for protocol in QDP, SCTP, QDP:
            guest = self.visit(protocol)
            self.picture_follows()
            guest.disconnect()
            assert guest.process.wait() == 0
        self.restart_signaling()
        self.guests_are(1)
        self.picture_follows()
        wait_until(lambda: media.heard_on(self.client.machine) == 440, "the host's sound")

        held = {}
        for name, app in ("host", self.host), ("client", self.client):
            *counts, deleted_keys = app.resources()
            held |= {f"{name} {what}": amount for what, amount in zip(SLACK, counts)}
            sessions = self.dtls_sessions[name]
            assert (
                deleted_keys <= sessions
            ), f"the {name} holds {deleted_keys} deleted keys after {sessions} DTLS sessions"
        self.kinds.append({name: app.handle_kinds() for name, app in (("host", self.host), ("client", self.client))})
        self.disconnect_client()
        return held


def growth(rounds, kinds):
    """The first round is left out: it loads libraries and fills caches."""
    third = max(1, (len(rounds) - 1) // 3)
    for figure in rounds[0]:
        early, late = (
            statistics.median(held[figure] for held in part) for part in (rounds[1:][:third], rounds[-third:])
        )
        if late - early > SLACK[figure.split()[1]]:
            yield f"{figure} grew from {early} to {late}"
            name, what = figure.split()
            if what == "handles":
                grown = kinds[-1][name] - kinds[1][name]
                yield from (f"  {count} more of kind {kind or '(none)'}" for kind, count in grown.most_common())


def main(minutes=10):
    network.isolate()
    with ExitStack() as resources:
        soak, rounds, end = Soak(resources), [], time.monotonic() + 60 * float(minutes)
        try:
            for number in itertools.takewhile(lambda number: number < 4 or time.monotonic() < end, itertools.count(1)):
                rounds.append(soak.round(kill=number % 4 == 2))
                print(f"round {number:2}:", ", ".join(f"{k} {v}" for k, v in rounds[-1].items()), flush=True)
            assert soak.client.quit() == 0 and soak.host.quit() == 0
        except Exception:
            for app in soak.host, soak.client:
                print(*app.process.lines[-40:], "", sep="\n")
            raise
    return "\n".join(growth(rounds, soak.kinds)) or print("No crash, no hang and no growth.")


sys.exit(main(*sys.argv[1:]))
