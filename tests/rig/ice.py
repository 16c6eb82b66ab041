"""A scripted peer's half of finding a path. It is passive: it offers one address and answers what arrives there."""

import base64
import secrets
from dataclasses import dataclass, field

from aioice import stun

from rig.stun import binding_answer
from rig.udp import udp_socket
from rig.wait import PATIENCE


def _random_base64(size):
    return field(default_factory=lambda: base64.b64encode(secrets.token_bytes(size)).decode())


@dataclass
class Creds:
    """Fresh ones unless given. The names are those of the signaling messages, for asdict() and Creds(**creds)."""

    ice_ufrag: str = _random_base64(4)
    ice_pwd: str = _random_base64(24)
    fingerprint: str = field(default_factory=lambda: secrets.token_hex(32))


def is_stun(datagram):
    return datagram[:2] in (b"\0\1", b"\1\1")


class IceEndpoint:
    """Tell the other side `creds` and `candidate`, then accept()."""

    def __init__(self, creds=None):
        self.creds = creds or Creds()
        self.socket = udp_socket()
        ip, port = self.socket.getsockname()
        self.candidate = {"ip": ip, "port": port, "lan": True, "from_stun": False, "sync": False}
        self.peer = None  # the other side's address
        self.checks = []

    def answer(self, datagram, sender):
        """Answers a check, which must be signed with our password. Returns whether it was one."""
        if datagram[:2] != b"\0\1":
            return False
        key = self.creds.ice_pwd.encode()
        self.checks.append(stun.parse_message(datagram, integrity_key=key))
        answer = binding_answer(self.checks[-1].transaction_id, sender)
        answer.add_message_integrity(key)
        self.socket.sendto(bytes(answer), sender)
        return True

    def accept(self, timeout=PATIENCE):
        self.socket.settimeout(timeout)
        while not self.peer:
            datagram, sender = self.socket.recvfrom(2048)
            if self.answer(datagram, sender):
                self.peer = sender
        self.socket.settimeout(None)
        return self
