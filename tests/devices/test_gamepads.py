"""From a guest's gamepad to the virtual controllers, and back."""

import struct

import pytest

from rig import gamepad_bus
from rig.control import Message, Type
from rig.device_input import axis, button, raw_report, state
from rig.usb_controller import DUALSENSE, DUALSHOCK4, FEATURE, INPUT, OUTPUT, XBOX360, report_sizes
from rig.wait import wait_until

A, B, GUIDE, UP, DOWN, RIGHT = 0, 1, 5, 11, 12, 14
STATE = state(0x1000 | 0x0200 | 0x0009, sticks=(-32768, 32767, 0, 256), triggers=(10, 11))
AS_XBOX360 = struct.pack("<H2B4h", 0x1209, 10, 11, -32768, 32767, 0, 256)
AS_DUALSHOCK4 = bytes.fromhex("00 00 80 7e 21 0a 00 0a 0b")


def xbox_rumble(large, small):
    return bytes([0, 8, 0, large, small, 0, 0, 0])


def test_xbox360(start_host, usb):
    host = start_host(usb, gamepad_type=1)
    guest = host.admit("Ada")
    host.hear(guest, axis(0, 5), state(0))
    assert not usb.ports

    guest.tell(STATE, button(B), button(A, False), button(GUIDE), state(0x0400))
    host.hear(guest, axis(1, -32768), axis(4, 32767), axis(5, -1))
    pad = usb.device(XBOX360)
    assert (pad.ids, pad.product) == ((0x045E, 0x028E), "Controller")
    assert pad.reports[0] == b"\x00\x14" + AS_XBOX360 + bytes.fromhex("660500000000")
    assert len(pad.reports) == 6
    assert struct.unpack("<2xH2B4h6x", pad.reports[-1]) == (0x2209, 255, 0, -32768, 32767, 0, 256)

    assert pad.control(0xC0, 0x90, 0, 4, 40)[16:26] == b"\0\1XUSB10\0\0"
    assert len(pad.control(0xC0, 0x90, 0, 4, 16)) == 16
    assert pad.control(0xC1, 1, 0x100, 0, 20) is None

    pad.send(0x01, b"\x01\x03\x06", xbox_rumble(200, 7), xbox_rumble(0, 0))
    assert [guest.expect(Type.RUMBLE)[1:4] for _ in range(2)] == [(0, 200, 7), (0, 0, 0)]
    assert pad.reports[-1] == b"\x03\x03\x00"


def test_dualshock4(start_host, usb):
    host = start_host(usb, gamepad_type=2)
    guest = host.admit("Olive")
    host.hear(guest, STATE._replace(a=3))
    pad = usb.device(DUALSHOCK4)
    assert pad.reports == [(b"\1" + AS_DUALSHOCK4 + b"\0\0\x0b" + bytes(17) + b"\x1b").ljust(64, b"\0")]

    def finger(x, y):
        return b"\5" + (x | y << 12).to_bytes(3, "little")

    for message, offset, expected in [
        (button(DOWN, pad=3), 5, b"\x28"),
        (state(0x000B, pad=3), 5, b"\x01"),
        (button(GUIDE, pad=3), 7, b"\x01"),
        (axis(0, 0, pad=3), 1, b"\x7f"),
        (axis(1, -32767, pad=3), 2, b"\x01"),
        (axis(4, 1400, pad=3), 6, b"\x00\x01\x0a"),
        (axis(4, 1414, pad=3), 6, b"\x04\x01\x0b"),
        (raw_report(b"\7" + finger(4000, 1080) + finger(1, 540), 3), 33, b"\1\7" + finger(1919, 942) + finger(1, 471)),
        (raw_report(b"\3\7" + finger(9, 1000) + finger(1, 540), 3), 33, b"\1\7" + finger(9, 942) + finger(1, 540)),
    ]:
        host.hear(guest, message)
        assert pad.reports[-1][offset:].startswith(expected), message

    sizes = report_sizes(*pad.report_descriptors())
    assert (sizes[INPUT, 1], sizes[OUTPUT, 5]) == (64, 32)
    for id in 0x02, 0x12, 0xA3:
        assert len(pad.control(0xA1, 1, 0x300 | id, 0, 64)) == sizes[FEATURE, id]
    assert pad.control(0xA1, 1, 0x312, 0, 16)[4:7] == b"\xef\xbe\xc0"
    assert pad.control(0x81, 6, 0x2200, 0, 482) is None

    pad.send(0x03, b"\5\2\0\0\1\1".ljust(32, b"\0"), b"\5\1\0\0\2\2", b"\5\1\0\0\x11\x22".ljust(32, b"\0"))
    assert guest.expect(Type.RUMBLE)[1:4] == (3, 0x22, 0x11)


def test_dualsense(start_host, usb):
    host = start_host(usb, gamepad_type=3)
    guest = host.admit("Ada")
    report = bytes(range(2, 66))
    host.hear(guest, button(A), raw_report(report))
    assert not usb.ports

    # The PS button, bit 0 of byte 10, is the owner's alone.
    with_ps = report[:10] + bytes([report[10] | 1]) + report[11:]
    host.hear(guest, state(0x1000, pad=2), raw_report(report[:63], pad=2), raw_report(with_ps, pad=2))
    host.hear(guest, raw_report(report, pad=2))
    pad = usb.device(DUALSENSE)
    assert pad.reports == [report]
    sizes = report_sizes(*pad.report_descriptors())
    assert sizes[INPUT, 1] == 64
    for id in 0x05, 0x09, 0x20:
        assert len(pad.control(0xA1, 1, 0x300 | id, 3, int(sizes[FEATURE, id]))) == sizes[FEATURE, id]
    address = pad.control(0xA1, 1, 0x309, 3, 20)[1:7]
    assert address[3:] == b"\xef\xbe\xc0" and 0xFF not in address
    assert pad.control(0xA1, 0x81, 0x200, 0x500, 2) == b"\xe1\x0e"

    lights = b"\2" + bytes(range(47))
    pad.send(0x03, lights, (64, lights[:10]))
    assert [guest.expect(Type.DEVICE_OUTPUT)[2:] for _ in range(2)] == [(1, 2, lights), (1, 2, lights[:10])]

    # More packet descriptors than bytes must not make the host send what lies behind its buffer.
    pad.speaker += [(1000, bytes(100)), (2, bytes(24) + b"samples!")]
    assert guest.expect(Type.DEVICE_OUTPUT)[2:] == (0, 2, b"samples!")

    def at_rest():
        last = pad.reports[-1]
        return last[:11].hex(" ") == "01 80 80 80 80 00 00 00 08 00 00" and last[33] & last[37] & 0x80

    host.sdk.permit(guest=guest.id, gamepad=False)
    host.hear(guest, raw_report(report, pad=2))
    assert at_rest()
    host.sdk.permit(guest=guest.id, gamepad=True)
    host.hear(guest, raw_report(report, pad=2), Message(Type.GAMEPAD_UNPLUG, c=2))
    assert pad.reports[-2] == report and at_rest()

    host.hear(guest, state(0x1000))
    fresh = usb.device(DUALSENSE, other_than=pad)
    assert usb.plugged(DUALSENSE) == [fresh]
    assert fresh.control(0xA1, 1, 0x309, 3, 20)[1:7] != address


@pytest.mark.parametrize(
    "kind, modern, type, report",
    [
        (1, True, gamepad_bus.XBOX360, AS_XBOX360),
        (3, True, gamepad_bus.DUALSHOCK4, (AS_DUALSHOCK4 + b"\0\0\x0b" + bytes(17) + b"\x1b").ljust(63, b"\0")),
        (2, False, gamepad_bus.DUALSHOCK4, AS_DUALSHOCK4 + bytes(3)),
    ],
    ids=["xbox360", "dualshock4 for a dualsense", "old driver"],
)
def test_without_the_adapter_the_bus_serves_and_rumble_finds_its_guest(start_host, bus, kind, modern, type, report):
    bus.modern = modern
    host = start_host(bus, gamepad_type=kind)
    ada, bob = host.admit("Ada"), host.admit("Bob")
    host.hear(ada, STATE)
    host.hear(bob, button(A, pad=4))
    first, second = bus.targets.values()
    assert (first.type, first.reports) == (type, [report])

    first.rumble(9, 8)
    second.rumble(200, 100)
    assert ada.expect(Type.RUMBLE)[1:4] == (0, 9, 8)
    assert bob.expect(Type.RUMBLE)[1:4] == (4, 200, 100)

    host.sdk.stop()
    assert not bus.targets


def test_controllers_outlast_gamepads_and_return_to_their_users(start_host, usb):
    host = start_host(usb, gamepad_type=1)
    ada, bob, viewer = host.admit("Ada"), host.admit("Bob"), host.admit("Vic", gamepad=False)
    host.hear(viewer, button(A), STATE)
    host.hear(ada, button(A))
    host.hear(bob, button(B))
    adas, bobs = usb.plugged(XBOX360)

    def buttons():
        return [struct.unpack_from("<H", pad.reports[-1], 2)[0] for pad in (adas, bobs)]

    host.hear(ada, Message(Type.GAMEPAD_UNPLUG))
    host.see_off(bob)
    assert buttons() == [0, 0]

    bob = host.admit("Bob")
    host.hear(bob, button(UP, pad=7))
    assert buttons() == [0, 1]

    host.sdk.permit(guest=bob.id, gamepad=False)
    host.hear(bob, state(0x1000, pad=7))
    assert buttons() == [0, 0]

    usb.unplug_fails = True
    host.sdk.reset_gamepads()
    wait_until(lambda: not usb.ports, "the controllers to go")
    host.hear(ada, button(RIGHT))
    assert usb.device(XBOX360).reports[-1][2] == 8


@pytest.mark.parametrize("cancelled", [True, False], ids=["cancelled", "not even cancelled"])
def test_a_controller_goes_although_its_driver_stops_answering(start_host, usb, cancelled):
    host = start_host(usb, env={} if cancelled else {"RIG_DEVICE_IGNORES_CANCEL": "1"}, gamepad_type=1)
    guest = host.admit("Ada")
    host.hear(guest, button(A))
    pad = usb.device(XBOX360)
    pad.unanswered.add(0x01)
    pad.send(0x01, xbox_rumble(1, 2))
    wait_until(lambda: pad.held, "a read to be held")

    host.see_off(guest)
    wait_until(lambda: not usb.ports, "the controller to go")


def test_a_guest_who_loses_the_gamepad_lets_go_of_its_controllers(start_host, usb):
    host = start_host(usb, gamepad_type=1)
    guest = host.admit("Ada")
    host.hear(guest, button(A), axis(5, 32767), button(B, pad=2))
    held = usb.plugged(XBOX360)

    def pressed(pad):
        return struct.unpack_from("<2xH2B", pad.reports[-1])

    assert [pressed(pad) for pad in held] == [(0x1000, 0, 255), (0x2000, 0, 0)]
    host.sdk.permit(guest=guest.id, gamepad=False)
    wait_until(lambda: [pressed(pad) for pad in held] == [(0, 0, 0)] * 2, "the controllers to be let go")
