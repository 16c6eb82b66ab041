"""./dev demo [--keep]: two copies of the shipped program on two machines of the rig, one streaming to the other."""

import argparse
import os
import re
import signal
import statistics
import sys
from contextlib import ExitStack, closing
from pathlib import Path

from rig import network
from rig.app import App
from rig.glass import Glass
from rig.hardware import NVIDIA_ENCODER
from rig.machine import Machine
from rig.paths import BUILD
from rig.sdk import World
from rig.wait import PATIENCE, wait_until

PICTURES = BUILD / "demo"


def say(text):
    print(text, flush=True)


def user_screen():
    """The user's X display, if it is on this machine."""
    number = re.match(r":(\d+)", os.environ.get("DISPLAY", ""))
    return os.environ["DISPLAY"] if number and Path(f"/tmp/.X11-unix/X{number[1]}").exists() else None


def start_host(world, machine):
    machine.start_native("xsetroot", "-solid", "#2B4C6F")
    machine.start_native("python3", "-m", "rig.desktop")
    session = world.backend.open_session(world.owner)
    host = App(machine, host_name="Studio").remember(session)
    host.process = host.launch("app_silent=1", hooks=NVIDIA_ENCODER)

    note = machine.drive_c / "Welcome.txt"
    note.write_text("This Notepad runs on the host.\n\nWhat you see was captured, encoded, sent and decoded.\n")
    machine.start("notepad", note)
    notepad = wait_until(lambda: machine.windows("Welcome.txt - Notepad"), "Notepad")[0]
    machine.xdotool("windowmove", notepad, 120, 140, "windowsize", notepad, 640, 260)

    wait_until(lambda: session.peer_id in world.backend.hosts, "the host to come online")
    return host


def start_client(world, machine, host):
    client = App(machine, app_host=False, client_overlay_warnings=False).start().sign_in(world.owner)
    client.see("Studio")
    machine.screenshot().save(PICTURES / "computers.png")
    client.click("Connect", which=-1)
    host.logged("encode_x")
    if machine.framebuffer.exists():
        with Glass(host.machine, machine) as glass:
            for color in 0xE02020, 0x20C040:
                glass.carry(color, timeout=PATIENCE)
    return client


def report(host, client):
    with Glass(host.machine, client.machine) as glass:
        latency = statistics.median(glass.latencies(40))
        rate = glass.frame_rate(3)
    for name, app in ("host", host), ("client", client):
        app.machine.screenshot().save(PICTURES / f"{name}.png")

    say("The client's picture follows the host's screen.")
    encoder = re.search(r"\] encoder += (\w+)", host.log)[1]
    say(f"  encoder         {encoder}, on the rig's stand-in for its driver")
    say(f"  picture         1280x720, {rate:.0f} frames a second\n  glass to glass  {latency:.0f} ms (median)")
    say("Screenshots:\n" + "\n".join(f"  {path}" for path in sorted(PICTURES.glob("*.png"))))


def main():
    parser = argparse.ArgumentParser(prog="./dev demo")
    parser.add_argument("--keep", action="store_true", help="print both X displays and stay until interrupted")
    keep = parser.parse_args().keep

    network.isolate(share_displays=True)
    screen = None if keep else user_screen()
    PICTURES.mkdir(exist_ok=True)
    machines = {}
    with ExitStack() as resources:
        try:
            say("Starting the servers and two Windows machines...")
            world = resources.enter_context(World())
            for name, shown_on in ("host", None), ("client", screen):
                machines[name] = resources.enter_context(closing(Machine(shown_on=shown_on)))
            host = start_host(world, machines["host"])
            say("The host is online. Signing in on the client and connecting...")
            client = start_client(world, machines["client"], host)

            if keep:
                say(f"host display {host.machine.display}\nclient display {client.machine.display}")
                signal.pause()
            elif screen:
                say("The window 'Morvek' is the client's screen. Close it, or press Ctrl+C here, to end the demo.")
                client.process.popen.wait()
            else:
                report(host, client)
        except KeyboardInterrupt:
            pass
        except Exception:
            for name, machine in machines.items():
                machine.screenshot().save(PICTURES / f"{name}.png")
                say("\n".join(line for process in machine.processes for line in process.lines[-40:]))
            say(f"The demo failed. Both screens are in {PICTURES}.")
            raise
        finally:
            signal.signal(signal.SIGINT, signal.SIG_IGN)


sys.exit(main())
