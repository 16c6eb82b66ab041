"""What a scripted guest says to the host's virtual devices."""

import struct

from rig.control import Message, Type

TABLET_ADDRESS, MICROPHONE_ADDRESS = (0, 0x056A0357), (1, 0xF055F055)


def button(number, pressed=True, pad=0):
    return Message(Type.GAMEPAD_BUTTON, pad, pressed, number)


def axis(number, value, pad=0):
    return Message(Type.GAMEPAD_AXIS, pad, value, number)


def state(buttons, sticks=(0, 0, 0, 0), triggers=(0, 0), pad=0):
    return Message(Type.GAMEPAD_STATE, pad, payload=struct.pack(">3xH4h2B", buttons, *sticks, *triggers))


def raw_report(report, pad=0):
    return Message(Type.GAMEPAD_REPORT, len(report), pad, 0, report)


def _record(address, record):
    return Message(Type.DEVICE_REPORT, 1932, *address, record.ljust(1932, b"\0"))


def pen(x, y, flags=0, pressure=0, tilt=(0, 0)):
    return _record(TABLET_ADDRESS, struct.pack("<IIHHHHBbb", 10, flags, x, y, pressure, 0, 0, *tilt))


def tablet_control(kind, index=0, state=0, position=0):
    return _record(TABLET_ADDRESS, struct.pack("<IIHBBB", 11, kind, position, 0, index, state))


def voice(data, opus=False, length=None):
    return _record(MICROPHONE_ADDRESS, struct.pack("<I1920sII", 12, data, length or len(data), opus))
