"""Drives tests/session/sdk_probe: an SDK instance with its signaling client, as a host or as a client.

Each of the probe's commands is a method that takes its arguments by name, `client.enable(stream=1, on=True)`, and
settings go by the names of their fields in MorvekConfig, MorvekHostConfig and MorvekClientConfig.
"""

import json
from contextlib import AbstractContextManager, ExitStack
from functools import partial
from pathlib import Path

from rig import control, signaling
from rig.backend import Backend
from rig.paths import DIST, program, windows_path
from rig.stun import StunServer
from rig.wait import PATIENCE, wait_until

CONNECTED, CONNECTING, IDLE = 0, 20, -3
CONNECT_RESULT, DISCONNECTED = 4, 8  # of a client's status events
GUEST_RESULT, GUEST_LEFT = 1, 2  # of a host's guest events
DECODERS = INTEL, NVIDIA, AMD, FFMPEG, SOFTWARE = range(5)


class SdkProbe:
    def __init__(self, machine, role, session, hooks=(), env=None, **settings):
        self.session = session
        self.process = machine.start(
            program("session/sdk_probe"), role, hooks=["schannel", "media_foundation", *hooks], env=env
        )
        self._seen = 0
        self.init(session=session.id, **settings)

    def ask(self, command, **arguments):
        self.process.send(json.dumps({"command": command} | arguments, default=windows_path))
        return json.loads(self.process.expect(r"^= (.*)")[1])

    def __getattr__(self, command):
        return partial(self.ask, command)

    def events(self, type=None):
        """All so far."""
        events = [json.loads(line[2:]) for line in list(self.process.lines) if line.startswith("! ")]
        return [event for event in events if type in (None, event["type"])]

    def event(self, type, timeout=PATIENCE, **fields):
        """Waits for the next such event, passing over the others."""

        def found():
            lines = self.process.lines
            while self._seen < len(lines):
                self._seen += 1
                if (line := lines[self._seen - 1]).startswith("! "):
                    if (fields | {"type": type}).items() <= (event := json.loads(line[2:])).items():
                        return event
            assert self.process.running

        return wait_until(found, f"a {type} event with {fields}", timeout, interval=0.01)


class World(AbstractContextManager):
    """The operator's services, and the user `owner`, whose sessions the peers get unless told otherwise."""

    def __init__(self):
        self._resources = ExitStack()
        self.backend = self.keep(Backend())
        self.signaling = self.keep(signaling.Signaling(self.backend))
        self.stun = self.keep(StunServer())
        self.owner = self.backend.add_user("Olive")

    def keep(self, resource):
        """Closes it with the world."""
        self._resources.callback(resource.close)
        return resource

    def __exit__(self, *_):
        self._resources.close()

    def host(self, machine, user=None, hooks=("duplication",), config=None, **settings):
        """A host that has been published."""
        host = SdkProbe(machine, "host", self.backend.open_session(user or self.owner), hooks, **settings)
        assert host.start(**config or {}) == 0
        wait_until(lambda: host.session.peer_id in self.backend.hosts, "the host to be published")
        return host

    def client(self, machine, user=None, ffmpeg=True, **settings):
        deps = DIST / "skel/deps" if ffmpeg else Path("/nowhere")
        return SdkProbe(machine, "client", self.backend.open_session(user or self.owner), deps=deps, **settings)

    def connect(self, client, host, **config):
        """The host must not need to approve. Returns the guest as the host lists it."""
        assert client.connect(peer=host.session.peer_id, **config) == 0
        assert client.event("status", kind=CONNECT_RESULT)["code"] == 0
        event = host.event("guest", change=GUEST_RESULT)
        assert event["code"] == 0
        return event["guest"]

    def scripted_host(self, client, **config):
        """Connects the client to a QdpPeer. Returns that, and the client's request for admission."""
        link = self.signaling.join(self.backend.open_session(self.owner), "host")
        link.say("conn_update", name="scripted")
        assert client.connect(peer=link.session.peer_id, **config) == 0
        peer = self.keep(signaling.accept_as_host(link))
        assert client.event("status", kind=CONNECT_RESULT)["code"] == 0
        request = control.Message.parse(peer.receive(control.CONTROL))
        assert request.type == control.Type.CLIENT_CONFIG
        return peer, json.loads(request.text)


def events_of(client, peer, *messages):
    """Has a scripted host send these, and returns what the client has raised once it is through them."""
    before = len(client.events())
    for message in *messages, control.user_data(99):
        control.send(peer, message)
    client.event("user_data", id=99)
    return client.events()[before:-1]
