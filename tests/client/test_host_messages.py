"""What a scripted host, friendly or hostile, says to the client."""

import io
import zlib

import pytest
from PIL import Image

from rig import control
from rig.clips import make_clip, take_picture
from rig.control import AUDIO_HEADER, CURSOR, VIDEO_HEADER, Message, Type, guest_list
from rig.qdp import AUDIO, CONTROL, VIDEO0, VIDEO1
from rig.sdk import CONNECTED, DISCONNECTED, IDLE, events_of
from rig.wait import wait_until

IMAGE, CACHED, CLEAR, RELATIVE = 0x02, 0x10, 0x20, 0x100
HUGE = 0xFFFFFFF8  # wraps when a header's length is added


def png(width, height, colour=(1, 2, 3, 255)):
    file = io.BytesIO()
    Image.new("RGBA", (width, height), colour).save(file, "PNG")
    return file.getvalue()


def cursor(image=b"", flags=IMAGE, size=None, stream=0, at=(0, 0), hot=(1, 2), claimed=(4, 3)):
    fields = CURSOR.pack(len(image) if size is None else size, *claimed, *at, *hot, flags)
    return Message(Type.CURSOR, 0, 0, stream, fields + image)


def cached(image, flags=CACHED, **fields):
    key = zlib.crc32(image)
    return cursor(flags=flags, hot=(key & 0xFFFF, key >> 16), claimed=(0, 0), **fields)


def pcm_packet(data):
    return AUDIO_HEADER.pack(0, len(data) // 4, 48000, 2, 2, 2) + data


@pytest.fixture
def client(world, machine):
    return world.client(machine)


@pytest.fixture
def peer(world, client):
    return world.scripted_host(client)[0]


def test_each_message_has_its_effect(client, peer):
    assert events_of(
        client,
        peer,
        control.user_data(7, "héllo"),
        Message(Type.RUMBLE, 3, 0x1FF, 16),
        Message(Type.VIDEO_PAUSED, 5),
        Message(Type.STREAM_STATE, 2, 0, -14003),
        Message(Type.DEVICE_OUTPUT, 2, 1, 33, b"\1\2"),
        Message(Type.HOST_MODE, 1),
        guest_list(2, 1, 2),
        Message(Type.LATENCY, 1, 4500, 1),
        guest_list(9, 1, 2, 3, name="Someone else"),
    ) == [
        dict(type="user_data", id=7, text="héllo"),
        dict(type="rumble", gamepad=3, large=255, small=16),
        dict(type="paused", paused=True),
        dict(type="stream_failed", stream=2, code=-14003),
        dict(type="device_data", gamepad=33, kind=1, data="0102"),
    ]

    status = client.status()
    own = status["self"]
    assert (own["id"], own["user_id"], own["name"], own["perms"]["mouse"]) == (2, 77, "Gil", True)
    assert [figures["encode_latency"] for figures in own["video"]] == [2.5, 4.5, 2.5]
    assert (own["audio"]["congestion_events"], own["audio"]["decode_latency"]) == (4, 0)
    assert (status["host_mode"], len(status["guests"])) == (1, 3)


def test_cursors_are_placed_decoded_and_remembered(client, peer):
    client.window(width=480, height=370, scale=2)  # The picture is 480 by 270 units, from 50 down.
    arrow = png(4, 3)
    first, again, forgotten = events_of(
        client,
        peer,
        cursor(arrow, at=(400, 400)),
        cached(arrow, CACHED | RELATIVE, at=(1920, 0)),
        cached(arrow, CACHED | CLEAR),
    )
    shape = dict(width=4, height=3, hot_x=1, hot_y=2, has_image=True, size=48, image="010203ff" * 12)
    assert first == shape | dict(type="cursor", x=100, y=150, relative=False, hidden=False)
    assert again == first | dict(x=480, y=50, relative=True)
    assert (forgotten["has_image"], forgotten["size"]) == (False, 0)


def test_cursors_stay_png_when_asked(world, client):
    peer, _ = world.scripted_host(client, png_cursor=True)
    images = png(4, 3), b"no picture", png(513, 512), png(65537, 1)
    good, *bad = events_of(client, peer, *map(cursor, images))
    assert bytes.fromhex(good["image"]) == png(4, 3)
    assert [event["has_image"] for event in bad] == [False] * 3


def test_a_hostile_host_does_no_harm(client, peer):
    clip, arrow = make_clip(), png(4, 3)
    client.window(width=640, height=360, scale=0)
    client.window(width=0, height=0)

    without_image = [cursor(arrow, size=HUGE), cursor(arrow, size=len(arrow) + 1), cursor(b"junk"), cursor(arrow[:40])]
    without_image += [cursor(png(513, 512)), cached(b"junk"), cached(b"never sent")]
    events = events_of(client, peer, *without_image)
    assert [(event["has_image"], event["size"], event["image"]) for event in events] == [(False, 0, "")] * 7
    (lied,) = events_of(client, peer, cursor(arrow, claimed=(60000, 60000)))
    assert (lied["width"], lied["height"], lied["size"]) == (4, 3, 48)

    events_of(client, peer, guest_list(2, 2))
    ignored = [b"", bytes(12), bytes(cursor(arrow))[:33], cursor(arrow, stream=3), Message(200), Message(Type.KEY, 4)]
    for type in Type.USER_DATA, Type.GUEST_LIST:
        ignored += [Message(type, length, 0, 0, b"text\0") for length in (6, HUGE, -1)]
    ignored += [Message(Type.USER_DATA, 4, 0, 0, b"text")]
    ignored += [Message(Type.DEVICE_OUTPUT, HUGE, 0, 0, b"data")]
    ignored += [control.text_message(Type.GUEST_LIST, text, 2) for text in ("{", "[{}]", "[" * 100_000)]
    ignored += [guest_list(2, 2, name="n" * 32)]
    ignored += [Message(Type.STREAM_STATE, stream, 0, -1) for stream in (0, 3, 255)]
    ignored += [Message(Type.GENERATION, 3, HUGE), Message(Type.LATENCY, 1, 7000, 3), Message(Type.LATENCY, 3, 7000)]
    assert events_of(client, peer, *ignored) == []
    own = client.status()["self"]
    assert own["name"] == "Gil" and {figures["encode_latency"] for figures in (*own["video"], own["audio"])} == {2.5}

    for size in 0, 1, AUDIO_HEADER.size - 1, AUDIO_HEADER.size:
        peer.send(AUDIO, bytes(size))
    peer.send(AUDIO, pcm_packet(bytes(3840)))
    control.expect(peer, Type.LATENCY, b=2)

    for message in b"", bytes(VIDEO_HEADER.size - 1), bytes(VIDEO_HEADER.size), clip.message(1):
        peer.send(VIDEO0, message)
    peer.send(VIDEO1, bytes(VIDEO_HEADER.size) + b"no start code")
    peer.send(VIDEO0, clip.message(0, flags=7).ljust(VIDEO_HEADER.size + 2 * 1024 * 1024, b"\0"))
    header, picture = take_picture(client)
    assert (header["rotation"], picture) == (0, clip.pictures[0])

    assert client.motion(x=5, y=6) == 0
    assert control.expect(peer, Type.MOUSE_MOTION)[2:4] == (5, 6)
    assert client.status()["state"] == CONNECTED and client.process.wait() == 0


@pytest.mark.parametrize(
    "channel, message",
    [
        (AUDIO, AUDIO_HEADER.pack(0, 960, 48000, 1, 2, 2) + b"\xff\xff"),
        (AUDIO, pcm_packet(bytes(8004))),
        (AUDIO, bytes(51_201)),
        (VIDEO1, bytes(VIDEO_HEADER.size) + b"no start code"),
        (VIDEO1, bytes(VIDEO_HEADER.size + 2 * 1024 * 1024 + 1)),
    ],
    ids=["not opus", "pcm beyond a slot", "audio beyond the buffer", "not video", "video beyond the buffer"],
)
def test_a_channel_that_has_failed_neither_clogs_nor_harms_the_rest(client, peer, channel, message):
    peer.send(channel, message)
    for _ in range(100):  # More than the receiver's ring holds.
        peer.send(channel, bytes(50_000))
    peer.flush()

    clip = make_clip()
    clip.send(peer, 0)
    assert take_picture(client)[1] == clip.pictures[0]
    assert events_of(client, peer, Message(Type.VIDEO_PAUSED, 1)) == [dict(type="paused", paused=True)]
    assert client.status()["state"] == CONNECTED and client.process.wait() == 0


def test_video_that_is_none_ends_the_connection_with_its_code(client, peer):
    peer.send(VIDEO0, bytes(VIDEO_HEADER.size) + b"no start code")
    wait_until(lambda: client.status()["state"] == -23000)
    client.disconnect()
    assert control.expect(peer, Type.DISCONNECT).a == 0


@pytest.mark.parametrize("reason", [0, 7])
def test_the_hosts_goodbye_is_reported_once_and_not_returned(client, peer, reason):
    control.send(peer, Message(Type.DISCONNECT, reason))
    assert client.event("status", kind=DISCONNECTED)["code"] == reason
    wait_until(lambda: client.status()["state"] == reason)
    client.disconnect()
    assert client.status()["state"] == IDLE and client.process.wait() == 0
    assert len(client.events("status")) == 2
    assert Type.DISCONNECT not in [Message.parse(data).type for data in peer.received(CONTROL)]
