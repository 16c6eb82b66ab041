"""A real host on the rig's drivers, and scripted guests."""

import secrets

import pytest

from rig import control, signaling
from rig.backend import permissions
from rig.control import Message, Type
from rig.gamepad_bus import GamepadBus
from rig.guest import Guest
from rig.remote_devices import environment
from rig.sdk import GUEST_LEFT
from rig.usb_controller import UsbController
from rig.wait import wait_until


class Host:
    """It belongs to the world's owner, Olive. Anybody else who comes is a friend of hers."""

    def __init__(self, world, sdk):
        self.world, self.sdk = world, sdk
        self.users = {world.owner.name: world.owner}

    def admit(self, name, **granted):
        if name not in self.users:
            self.users[name] = self.world.backend.add_user(name)
            self.world.owner.friends[self.users[name]] = permissions("gamepad", "mouse", "skip_approval") | granted
        link = self.world.signaling.join(self.world.backend.open_session(self.users[name]), "client")
        peer = signaling.connect_as_guest(link, self.sdk.session.peer_id, secrets.token_hex(8), lambda: None)
        guest = Guest(self.world.keep(peer))
        guest.join().tell(Message(Type.STREAM_STATE, 0, False))
        return guest

    def hear(self, guest, *messages):
        """Returns once the host has dealt with them."""
        token = secrets.token_hex(4)
        guest.tell(*messages, control.user_data(99, token))
        self.sdk.event("user_data", text=token)

    def see_off(self, guest):
        guest.tell(Message(Type.DISCONNECT))
        assert self.sdk.event("guest", change=GUEST_LEFT)["guest"]["id"] == guest.id

    def logged(self, text):
        wait_until(lambda: text in self.sdk.process.output, repr(text))


@pytest.fixture
def usb():
    with UsbController() as driver:
        yield driver


@pytest.fixture
def bus():
    with GamepadBus() as driver:
        yield driver


@pytest.fixture
def start_host(machine, world):
    def start(*drivers, hooks=(), env=None, **config):
        hooks = "duplication", "remote_devices", *hooks
        env = environment(*drivers) | (env or {})
        return Host(world, world.host(machine, hooks=hooks, env=env, config=config))

    return start
