"""What the client sends: input in the stream's pixels, and the microphone."""

import struct

import pytest

from rig import control
from rig.control import Message, Type, guest_list
from rig.media import pitch, play_tone
from rig.qdp import CONTROL
from rig.sdk import events_of

MICROPHONE_RECORD = struct.Struct("<I1920sII")


def sent_by(client, peer):
    """The input messages so far."""
    client.send(id=99)
    messages = []
    while (message := Message.parse(peer.receive(CONTROL))).type != Type.USER_DATA:
        messages.append(message)
    return [message for message in messages if message.type != Type.STREAM_REQUEST]


def test_input_is_mapped_onto_the_picture(world, machine):
    client = world.client(machine)
    peer, _ = world.scripted_host(client)
    client.window(width=580, height=270, scale=2)  # The picture is 480 by 270 units, from 50 across.

    client.motion(x=150, y=10)
    client.button(button=1, pressed=True)
    client.motion(x=49, y=269)
    client.button(button=3, pressed=True)
    client.button(button=1, pressed=False)
    client.motion(x=-3, y=4, relative=True)
    client.motion(x=-3, y=4, relative=True, synthetic=True)
    client.motion(x=-3, y=4, relative=True, stream=2)
    client.key(code=0, pressed=True)
    client.key(code=4, modifiers=0x40, pressed=True)
    client.pen(x=570, y=100, pressure=9, flags=2)
    client.pen(x=51, y=1, tablet=True)
    assert client.motion(stream=3) == client.pen(stream=3, tablet=True) == -5

    *messages, tablet = sent_by(client, peer)
    assert messages == [
        Message(Type.MOUSE_MOTION, 0, 400, 40),
        Message(Type.MOUSE_BUTTON, 1, 1),
        Message(Type.MOUSE_MOTION, 0, 0, 1076),
        Message(Type.MOUSE_BUTTON, 1, 0),
        Message(Type.MOUSE_MOTION, 1, -3, 4),
        Message(Type.MOUSE_MOTION, 1, -12, 16),
        Message(Type.PACKED_MOTION, 5, 4 << 16 | 0xFFFD),
        Message(Type.KEY, 4, 0x40, 1),
        Message(Type.PEN, 1920 << 16 | 400, 9 << 16, 2),
    ]
    assert tablet[:4] == (Type.DEVICE_REPORT, 1932, 0, 0x056A0357)
    assert struct.unpack_from("<8xHH", tablet.payload) == (4, 4)


@pytest.mark.parametrize("raw_audio", [False, True], ids=["opus", "pcm"])
def test_only_the_owner_sends_the_microphone(world, machine, raw_audio):
    play_tone(machine, 1000)
    client = world.client(machine, raw_audio=raw_audio)
    peer, _ = world.scripted_host(client, mic_passthrough=True, mic_id="unplugged")
    events_of(client, peer, guest_list(1, 1))
    assert client.frame(timeout=500) is None
    assert sent_by(client, peer) == [] and not client.status()["microphone_active"]

    control.send(peer, guest_list(1, 1, owner=True))
    reports = [control.expect(peer, Type.DEVICE_REPORT, a=1932, b=1) for _ in range(100)]
    kinds, data, sizes, codecs = zip(*(MICROPHONE_RECORD.unpack(report.payload) for report in reports))
    assert {report.c & 0xFFFFFFFF for report in reports} == {0xF055F055}
    assert (set(kinds), set(codecs)) == ({12}, {0 if raw_audio else 1})
    if raw_audio:
        assert set(sizes) == {960} and pitch(b"".join(packet[:960] for packet in data), channels=1) == 1000
    else:
        assert 0 < min(sizes) and max(sizes) < 400
    assert client.status()["microphone_active"]


def test_the_microphone_opens_again_when_the_system_invalidates_it(world, machine):
    play_tone(machine, 1000)
    invalidated = dict(hooks=["device_invalidation"], env={"RIG_INVALIDATE_AFTER": "30"})
    client = world.client(machine, raw_audio=True, **invalidated)
    peer, _ = world.scripted_host(client, mic_passthrough=True, mic_id="unplugged")
    control.send(peer, guest_list(1, 1, owner=True))

    reports = [control.expect(peer, Type.DEVICE_REPORT, a=1932, b=1) for _ in range(150)]
    assert "capture: invalidated" in client.process.output
    data = b"".join(MICROPHONE_RECORD.unpack(report.payload)[1][:960] for report in reports[-50:])
    assert pitch(data, channels=1) == 1000
