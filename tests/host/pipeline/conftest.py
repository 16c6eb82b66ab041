"""A real hosting context in the rig's world, and the things on its screen."""

import contextlib
import secrets

import pytest

from rig import media, operator, signaling
from rig.backend import permissions
from rig.duplication import Duplication
from rig.guest import Guest
from rig.paths import program
from rig.wait import wait_until

STANDINS = ["duplication", "process_loopback"]


class Host:
    """It belongs to the world's owner, Olive. Anybody else who comes is a friend of hers."""

    def __init__(self, world, process):
        self.world, self.process, self.expect = world, process, process.expect
        self.session = world.backend.open_session(world.owner)
        self.link = None

    def command(self, line):
        done = self.process.lines.count("done")
        self.process.send(line)
        wait_until(lambda: self.process.lines.count("done") > done, line, interval=0.01)

    def await_signaling(self):
        self.link = self.world.signaling.link(self.session, "host", other_than=self.link)
        wait_until(lambda: self.link.payloads("conn_update") and self.world.backend.hosts, "the host to be published")

    def client_link(self, name, **granted):
        owner = self.world.owner
        user = owner if name == owner.name else self.world.backend.add_user(name)
        owner.friends[user] = permissions("keyboard", "mouse", "skip_approval") | granted
        return self.world.signaling.join(self.world.backend.open_session(user), "client")

    def connect(self, name, approve=lambda: None, **granted):
        """A guest that has not asked for admission yet."""
        link = self.client_link(name, **granted)
        peer = signaling.connect_as_guest(link, self.session.peer_id, secrets.token_hex(8), approve)
        return Guest(self.world.keep(peer))

    def admit(self, name, config={}, **granted):
        return self.connect(name, **granted).join(**config)


@pytest.fixture
def duplication(tmp_path):
    return Duplication(tmp_path)


@pytest.fixture
def start_host(machine, world, duplication):
    """Settings go by the names in hosting_probe.cpp. Each host has to end cleanly with the test."""
    hosts = []

    def start(machine=machine, hooks=(), env={}, **settings):
        probe = program("host/pipeline/hosting_probe")
        host = Host(world, machine.start(probe, hooks=[*STANDINS, *hooks], env=duplication.env | env))
        host.command("set " + " ".join(f"{name} {value}" for name, value in settings.items()))
        host.command(f"login {operator.SIGNALING_HOST} {operator.API_HOST} {host.session.id}")
        host.await_signaling()
        hosts.append(host)
        return host

    yield start
    for host in hosts:
        assert host.process.wait() == 0, host.process.output


@pytest.fixture
def start_window(machine):
    def start(machine=machine):
        # The pointer stays where the last test left it, and a move to where it already is brings the window nothing.
        # So the window opens under a pointer in the middle, where no test sends it, and Wine takes that place from it.
        machine.xdotool("mousemove", machine.width // 2, machine.height // 2)
        window = machine.start(program("host/pipeline/window_probe"))
        window.expect("ready")
        return window

    return start


@pytest.fixture
def wallpaper(machine):
    with contextlib.closing(media.Wallpaper(machine)) as wallpaper:
        yield wallpaper
