"""A scripted guest of a real host. It sends any message at all, and has FFmpeg decode the video that it gets."""

import json
import secrets
from dataclasses import dataclass

import av

from rig import control
from rig.control import VIDEO_HEADER, Message, Type
from rig.qdp import CONTROL, VIDEO0, VIDEO1, VIDEO2

VIDEO_CHANNELS = VIDEO0, VIDEO1, VIDEO2

# The ids of user data.
CHAT, CLIPBOARD = 0, 7
SETTINGS_REQUEST, DISPLAYS_REQUEST, SETTINGS, DISPLAYS, KICK, SAS, WATERMARK, DISPLAY_STATUS, ENCODER_STATE = range(
    9, 18
)


@dataclass
class Frame:
    generation: int
    width: int
    height: int
    data: bytes
    decoded: av.VideoFrame = None

    @property
    def key(self):
        return self.decoded.key_frame

    @property
    def picture(self):
        return self.decoded.to_ndarray(format="rgb24", src_colorspace="itu709")


class Guest:
    """`peer` is a QdpPeer that is connected to the host."""

    def __init__(self, peer):
        self.peer = peer
        self._decoders = [av.CodecContext.create("h264", "r") for _ in VIDEO_CHANNELS]
        for decoder in self._decoders:
            decoder.options = {"err_detect": "explode", "flags": "low_delay"}
            decoder.thread_count = 1

    def join(self, **config):
        """Asks for admission, and learns its `id` and the `guest_list`."""
        self.tell(control.client_config(**config))
        self.expect(Type.HOST_MODE, a=1)
        listing = self.expect(Type.GUEST_LIST)
        self.id, self.guest_list = listing.b, json.loads(listing.text)
        return self

    def tell(self, *messages):
        for message in messages:
            control.send(self.peer, message)

    def expect(self, type, **fields):
        return control.expect(self.peer, type, **fields)

    def expect_text(self, id):
        """The next user data with this id."""
        return self.expect(Type.USER_DATA, b=id).text

    def sync(self):
        """Waits until the host has dealt with all that was said, and returns the messages that came meanwhile.

        It does so with a line of chat that starts with "sync", which the other guests get too.
        """
        token = "sync " + secrets.token_hex(4)
        self.tell(control.user_data(CHAT, token))
        messages = []
        while token.encode() not in (message := Message.parse(self.peer.receive(CONTROL))).payload:
            messages.append(message)
        return messages

    def next_frame(self, stream=0, decode=True):
        """Every frame must give a picture at once, from the stream's first on."""
        message = self.peer.receive(VIDEO_CHANNELS[stream])
        frame = Frame(*VIDEO_HEADER.unpack_from(message)[:3], message[VIDEO_HEADER.size :])
        if decode:
            (frame.decoded,) = self._decoders[stream].decode(av.Packet(frame.data))
        return frame

    def frames(self, stream=0):
        """All that have arrived."""
        return [self.next_frame(stream) for _ in range(self.peer.pending(VIDEO_CHANNELS[stream]))]
