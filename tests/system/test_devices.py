"""The virtual devices, with the shipped programs."""

import itertools
import struct

from rig import device_input, signaling
from rig.app import App
from rig.guest import Guest
from rig.remote_devices import environment
from rig.usb_controller import TABLET, XBOX360, UsbController
from rig.wait import wait_until


def test_a_wintab_pen_draws_on_the_host_and_the_tray_resets_gamepads(new_machine, world):
    with UsbController() as usb:
        session = world.backend.open_session(world.owner)
        host = App(new_machine(), host_virtual_tablet=1).remember(session)
        host.start(hooks=["remote_devices"], env=environment(usb))
        wait_until(lambda: session.peer_id in world.backend.hosts, "the host to come online")

        client = App(new_machine(), app_host=False, client_windowed=False)
        client.machine.install("wintab32")
        client.remember(world.backend.open_session(world.owner))
        client.start(f"peer_id={session.peer_id}", env={"RIG_WINTAB_DRAWS": "1"})
        wiggle = itertools.cycle([0, 1])

        # Asking for the whole screen does not always move the window there: a busy window manager can leave it
        # where it was, with the picture just as large. The middle of the window is the middle of the picture.
        def middle_of_window():
            x, y, width, height = client.machine.window_box(client.window())
            return x + width // 2, y + height // 2

        def strokes():
            middle_x, middle_y = middle_of_window()
            client.machine.xdotool("mousemove", middle_x + next(wiggle), middle_y)
            reports = [report for tablet in usb.plugged(TABLET) for report in tablet.reports]
            touches = [struct.unpack_from("<2xHxHxH", report) for report in reports if report[:2] == b"\x10\x61"]
            return [(round(x / 44800, 2), round(y / 29600, 2), pressure) for x, y, pressure in touches]

        # Positions mean nothing until the first picture has told the client the stream's size.
        wait_until(lambda: (0.5, 0.5, 4095) in strokes(), "a stroke in the middle of the tablet", interval=0.2)

        link = world.signaling.join(world.backend.open_session(world.owner), "client")
        guest = Guest(world.keep(signaling.connect_as_guest(link, session.peer_id, "player"))).join()
        guest.tell(device_input.button(0))
        usb.device(XBOX360)
        host.tray("Reset gamepads")
        wait_until(lambda: not usb.plugged(XBOX360), "the controller to go")

        assert client.quit() == 0
        assert host.quit() == 0 and not usb.ports
