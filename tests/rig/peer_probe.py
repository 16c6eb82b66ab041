"""Drives tests/transport/peer_probe, standing in for the signaling service."""

from rig.ice import Creds
from rig.paths import program
from rig.wait import wait_until


class PeerProbe:
    def __init__(self, machine, role, kind="qdp", servers="", force_relay=0, port=0, env=None):
        self.process = machine.start(
            program("transport/peer_probe"), role, kind, servers or ",", force_relay, port, hooks=["schannel"], env=env
        )
        self.send, self.expect = self.process.send, self.process.expect
        self.creds = Creds(*self.expect(r"^creds (\S+) (\S+) (.*)").groups())
        self._passed_on = 0

    def lines(self, start):
        return [line for line in self.process.lines if line.startswith(start)]

    def begin(self, creds):
        self.send(f"begin {creds.ice_ufrag} {creds.ice_pwd} {creds.fingerprint}")

    def add_candidate(self, ip, port, lan=True, from_stun=False, sync=False):
        self.send(f"candidate {ip} {port} {lan:d} {from_stun:d} {sync:d}")

    def pass_candidates_to(self, other):
        for line in self.lines("candidate ")[self._passed_on :]:
            other.send(line)
            self._passed_on += 1

    @property
    def outcome(self):
        return next(iter(self.lines(("connected", "failed"))), None)

    def meet(self, other):
        """Another probe. Returns how it ended for the two."""
        self.begin(other.creds)
        other.begin(self.creds)

        def settled():
            self.pass_candidates_to(other)
            other.pass_candidates_to(self)
            return self.outcome and other.outcome

        wait_until(settled, "both attempts to end", interval=0.01)
        return self.outcome, other.outcome

    def meet_scripted(self, endpoint):
        self.begin(endpoint.creds)
        self.add_candidate(**endpoint.candidate)
        endpoint.accept()
        self.expect("^connected")
