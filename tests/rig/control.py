"""Control messages and media headers, for scripted peers. Nothing here checks that a message makes sense."""

import json
import struct
import time
from enum import IntEnum
from typing import NamedTuple

from rig.qdp import CONTROL
from rig.wait import PATIENCE


class Type(IntEnum):
    KEY = 0
    MOUSE_BUTTON = 1
    MOUSE_WHEEL = 2
    MOUSE_MOTION = 3
    GAMEPAD_BUTTON = 4
    GAMEPAD_AXIS = 5
    GAMEPAD_UNPLUG = 6
    CURSOR = 9
    DISCONNECT = 10
    CLIENT_CONFIG = 11
    STREAM_REQUEST = 13
    VIDEO_PAUSED = 16
    USER_DATA = 17
    PAUSE_VIDEO = 19
    RUMBLE = 20
    LATENCY = 21
    PAUSE_MEDIA = 22
    GAMEPAD_STATE = 23
    INPUT_RESET = 24
    GUEST_LIST = 25
    PACKED_MOTION = 26
    STREAM_STATE = 27
    HOST_MODE = 28
    GENERATION = 29
    PEN = 30
    GAMEPAD_REPORT = 31
    DEVICE_REPORT = 32
    DEVICE_OUTPUT = 33


class Message(NamedTuple):
    """a, b and c are read as signed, and may be given either way."""

    type: int
    a: int = 0
    b: int = 0
    c: int = 0
    payload: bytes = b""

    def __bytes__(self):
        return struct.pack(">IIIB", *(value & 0xFFFFFFFF for value in self[1:4]), self.type) + self.payload

    @classmethod
    def parse(cls, data):
        a, b, c, type = struct.unpack_from(">iiiB", data)
        return cls(type, a, b, c, data[13:])

    @property
    def text(self):
        assert self.a == len(self.payload) and self.payload.endswith(b"\0")
        return self.payload[:-1].decode()


def text_message(type, text, b=0):
    payload = text.encode() + b"\0"
    return Message(type, len(payload), b, 0, payload)


def user_data(id, text=""):
    return text_message(Type.USER_DATA, text, id)


def client_config(**members):
    config = {"_version": 1, "_max_w": 3840, "_max_h": 2160, "_flags": 8, "_cache_cursor": True} | members
    return text_message(Type.CLIENT_CONFIG, json.dumps(config))


def guest_list(own_id, *ids, **members):
    figures = dict(packetsSent=1, fastRTs=0, slowRTs=0, cgEvents=4)
    figures |= dict(encodeLatency=2.5, decodeLatency=9, networkLatency=9, bitrate=9)
    perms = dict(gamepad=False, keyboard=True, mouse=True)
    common = dict(_version=2, userID=77, name="Gil", owner=False, perms=perms, audio=figures, metrics=[figures] * 3)
    return text_message(Type.GUEST_LIST, json.dumps([common | members | {"id": id} for id in ids]), own_id)


# Image size, width, height, x, y, hot spot x, hot spot y, flags; it starts a cursor message's payload.
CURSOR = struct.Struct(">3xIHHhhHHH")
# Generation, width, height, 1, flags.
VIDEO_HEADER = struct.Struct("<IHHBB")
# 0, frames, sample rate, codec, 2, 2.
AUDIO_HEADER = struct.Struct("<IIIBBB")


def send(peer, message):
    peer.send(CONTROL, bytes(message))


def expect(peer, type, timeout=PATIENCE, **fields):
    """Waits for the next message of this type with these fields, passing over the others."""
    deadline = time.monotonic() + timeout
    while True:
        message = Message.parse(peer.receive(CONTROL, max(deadline - time.monotonic(), 0)))
        if message.type == type and all(getattr(message, name) == value for name, value in fields.items()):
            return message
