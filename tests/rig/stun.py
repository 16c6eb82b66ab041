"""A STUN server and a relay, whose messages are aioice's, and a standard STUN server to judge by."""

import subprocess
import tempfile
from contextlib import AbstractContextManager

from aioice import stun

from rig.network import ADDRESS
from rig.process import Process
from rig.udp import EventLoop, Impairment, udp_socket
from rig.wait import wait_until


def _parse_request(data):
    try:
        message = stun.parse_message(data)
    except ValueError:
        return None
    return message if message.message_class == stun.Class.REQUEST else None


def binding_answer(transaction_id, mapped):
    answer = stun.Message(stun.Method.BINDING, stun.Class.RESPONSE, transaction_id)
    answer.attributes["XOR-MAPPED-ADDRESS"] = mapped
    return answer


class StunServer(EventLoop):
    """On the default port it is the built-in server. `public` is the address to report in place of the true one."""

    def __init__(self, port=3478, public=None):
        super().__init__()
        self.public = public
        self.requests = []  # the address of each
        sock = udp_socket(port)
        self.port = sock.getsockname()[1]
        self.entry = f"{ADDRESS}@{self.port}"  # as in the settings' server lists
        self.watch(sock, self._answer)
        self.start()

    def _answer(self, sock):
        data, sender = sock.recvfrom(2048)
        if request := _parse_request(data):
            self.requests.append(sender)
            sock.sendto(bytes(binding_answer(request.transaction_id, self._mapped(request, sender))), sender)

    def _mapped(self, request, sender):
        return self.public or sender[0], sender[1]


class Relay(StunServer):
    """Gives the two peers of an attempt one and the same port of its own as their address, and forwards between them.

    It knows them by their transaction ids, which hold the same two halves in opposite order.
    """

    def __init__(self, port=0, **impairment):
        self.impairment = Impairment(**impairment)
        self._pairs = {}
        super().__init__(port)

    def _mapped(self, request, sender):
        own, other = request.transaction_id[:6], request.transaction_id[6:]
        if (pair := frozenset((own, other))) not in self._pairs:
            sock, members = self._pairs[pair] = udp_socket(), {}
            self.watch(sock, lambda sock: self._forward(sock, members))
        sock, members = self._pairs[pair]
        members[own] = sender
        return sock.getsockname()

    def _forward(self, sock, members):
        data, sender = sock.recvfrom(2048)
        if len(members) == 2 and sender in members.values():
            (receiver,) = set(members.values()) - {sender}
            self.impairment.carry(self, lambda: sock.sendto(data, receiver))


class Coturn(AbstractContextManager):
    """Debian's coturn serving plain STUN. Its answers add MAPPED-ADDRESS, RESPONSE-ORIGIN and SOFTWARE, and with
    `fingerprint` a FINGERPRINT too."""

    def __init__(self, fingerprint=False):
        with udp_socket() as sock:
            self.port = sock.getsockname()[1]
        self.entry = f"{ADDRESS}@{self.port}"
        self._folder = tempfile.TemporaryDirectory()
        options = f"-n --stun-only --no-cli --no-tls --no-dtls --log-file=stdout -L {ADDRESS} -p {self.port}"
        files = f"--userdb={self._folder.name}/users --pidfile={self._folder.name}/pid"
        self.process = Process(["turnserver", *options.split(), *files.split(), *["--fingerprint"] * fingerprint])
        wait_until(self._listening, "coturn to listen")

    def _listening(self):
        assert self.process.running, self.process.output
        return subprocess.check_output(["ss", "-Hlun", f"sport = {self.port}"])

    def __exit__(self, *_):
        self.process.popen.kill()
        self.process.popen.wait()
        self._folder.cleanup()
