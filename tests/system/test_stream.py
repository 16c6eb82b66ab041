"""The main road, with the shipped programs on two machines, driven as their users would."""

import json
import math
import os
import time
from pathlib import Path

from rig import media, signaling
from rig.app import App
from rig.control import Type
from rig.duplication import Duplication
from rig.glass import Glass
from rig.guest import Guest
from rig.wait import wait_until

HOST_STOPPED = 4


def processor_seconds(machine, image):
    """The processor time that a program of a machine has used, in its own mode and in the system's."""
    prefix = f"WINEPREFIX={machine.prefix}".encode()
    for process in Path("/proc").glob("[0-9]*"):
        try:
            command = (process / "cmdline").read_bytes().split(b"\0")
            if command[0].lower().endswith(image) and prefix in (process / "environ").read_bytes().split(b"\0"):
                fields = (process / "stat").read_text().rpartition(")")[2].split()
                return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:  # It has ended.
            pass
    raise AssertionError(f"{image} is not running")


def test_a_friend_signs_in_is_let_in_works_and_is_sent_away(new_machine, world):
    guest = world.backend.add_user("Gus", tfa="123456")
    world.backend.befriend(world.owner, guest)
    world.owner.friends[guest] |= {"keyboard": True, "mouse": True}
    session = world.backend.open_session(world.owner)
    host = App(new_machine(), host_name="Studio", server_admin_mute=False).remember(session).start()
    wait_until(lambda: session.peer_id in world.backend.hosts, "the host to come online")

    client = App(new_machine(), app_host=False).start().sign_in(guest).join(host, "Studio")

    with Glass(host.machine, client.machine) as glass:
        for color in 0xE02020, 0x20C040, 0x2040E0:
            glass.carry(color)

    media.play_tone(host.machine, 880)
    wait_until(lambda: media.heard_on(client.machine) == 880, "the host's sound")

    client.click_at(*host.see("Join with a share link")[0])
    client.type("typed from afar")
    host.see("typed from afar")

    def guest_menu(row):
        host.click("GUESTS", offset=(70, 0))
        host.click(row)

    def keyboard_allowed():
        return world.signaling.link(session, "host").payloads("conn_update")[-1]["guests"][0]["keyboard"]

    guest_menu("Keyboard")
    wait_until(lambda: not keyboard_allowed(), "the permission to go")
    host.click("typed from afar")
    client.type("refused")
    # Input arrives in order: once the pointer has moved, the keys before it have been dealt with.
    client.machine.xdotool("mousemove", 320, 320, "sleep", 0.2, "mousemove", 300, 300)
    wait_until(lambda: math.dist(host.machine.pointer(), (300, 300)) < 2, "the pointer to move")
    assert host.find("typed from afar") and not host.find("refused")

    guest_menu("Kick")
    client.see_notice("Client connection failure")

    assert client.quit() == 0
    client.start().see("Studio")
    assert guest.password not in client.log and session.id not in host.log


def test_at_a_log_off_the_guests_hear_of_it_and_the_window_is_kept_before_the_process_may_end(new_machine, world):
    session = world.backend.open_session(world.owner)
    host = App(new_machine()).remember(session).start()
    wait_until(lambda: session.peer_id in world.backend.hosts, "the host to come online")
    link = world.signaling.join(world.backend.open_session(world.owner), "client")
    guest = Guest(world.keep(signaling.connect_as_guest(link, session.peer_id, "player"))).join()

    host.tool("log-off-now")
    guest.expect(Type.DISCONNECT, a=HOST_STOPPED)
    assert json.loads((host.data / "window.json").read_text())["0"]["w"] > 0


def test_a_wrong_password_and_an_unreachable_server_give_their_messages(new_machine, backend):
    user = backend.add_user("Gus")
    app = App(new_machine()).start()
    app.see("Forgot your password?")
    app.type(f"{user.email}\tnot the password\n")
    app.see_notice("Incorrect email or password")

    backend.override("/v2/auth", None)
    app.click("Log In")
    app.see_notice("Please check your internet connection")
    assert not (app.data / "user.bin").exists()


def test_an_unchanged_interface_is_not_presented_again_and_an_idle_one_rests(new_machine, world, tmp_path):
    graphics = Duplication(tmp_path)
    app = App(new_machine()).remember(world.backend.open_session(world.owner)).start(env=graphics.env)
    app.see("Reload")

    def at_rest():
        before = graphics.presents
        time.sleep(1)
        return graphics.presents == before and before

    presented = wait_until(at_rest, "a second without a present")
    app.click("Join with a share link")
    wait_until(lambda: graphics.presents > presented, "the change to be presented")

    # Closed, it waits in the tray and wakes ten times a second.
    app.machine.press_in(app.window(), "alt+F4")
    wait_until(lambda: not app.machine.windows("Morvek"), "the window to close")
    used, started = processor_seconds(app.machine, b"morvekd.exe"), time.monotonic()
    time.sleep(3)
    busy = (processor_seconds(app.machine, b"morvekd.exe") - used) / (time.monotonic() - started)
    assert busy < 0.04
