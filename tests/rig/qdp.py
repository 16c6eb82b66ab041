"""A QDP peer written from the wire format alone: the base of scripted guests and hosts, friendly or not."""

import queue
import struct
import threading
import time

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from rig.ice import is_stun
from rig.udp import EventLoop
from rig.wait import PATIENCE, wait_until

CHANNELS = range(5)
CONTROL, VIDEO0, AUDIO, VIDEO1, VIDEO2 = CHANNELS
DATA, ACK, KEEPALIVE, GAP, ACK_NOW = 0x01, 0x02, 0x08, 0x10, 0x20
SEGMENT_SIZE = 1193
HOST_HALF = 1 << 47


def plaintext(flags, channel, sequence, payload=b""):
    return struct.pack(">BBBI", 1, flags, channel, sequence) + payload


class QdpPeer(EventLoop):
    """Runs on an IceEndpoint that has accepted. `key` is the fingerprint in the host's credentials. A host counts its
    records from 2^47 + 1, unless it is told to count from 1, as the first hosts did.

    Set `mute` to stop acknowledging and keeping alive, as a peer does whose network has gone.
    """

    WINDOW = 256
    RESEND_AFTER = 0.15
    TICK = 0.03
    ACK_INTERVAL = 0.01  # A segment is acknowledged at once when the last acknowledgement is this old.

    def __init__(self, endpoint, key, is_host, count_from_one=False):
        super().__init__()
        self.endpoint = endpoint
        self.mute = False
        self.records = []  # the counter of each that arrived
        self.last_record = None
        self.stun_answers = queue.Queue()
        material = bytes.fromhex(key)
        self._aes, self._salt = AESGCM(material[:16]), material[16:20]
        self.counter = HOST_HALF if is_host and not count_from_one else 0
        self._lock = threading.RLock()
        self._last_ack = 0.0

        self._next = [0 for _ in CHANNELS]
        self._acknowledged = [0 for _ in CHANNELS]
        self._unacknowledged = [{} for _ in CHANNELS]  # sequence: [plaintext, when it was last sent]
        self._expected = [0 for _ in CHANNELS]
        self._early = [{} for _ in CHANNELS]
        self._partial = [bytearray() for _ in CHANNELS]
        self._messages = [queue.Queue() for _ in CHANNELS]

        self.watch(endpoint.socket, self._read)
        self.after(0, self._tick)
        self.start()

    def send(self, channel, message):
        framed = struct.pack(">I", len(message)) + message
        self.send_segments(channel, [framed[i : i + SEGMENT_SIZE] for i in range(0, len(framed), SEGMENT_SIZE)])

    def send_segments(self, channel, payloads):
        """Reliably, whether or not the payloads make up a message."""
        with self._lock:
            for index, payload in enumerate(payloads, 1):
                flags = DATA | ACK_NOW if index == len(payloads) else DATA
                sequence = self._next[channel]
                self._unacknowledged[channel][sequence] = [plaintext(flags, channel, sequence, payload), None]
                self._next[channel] += 1
            self._transmit(channel)

    def send_plaintext(self, text, counter=None):
        """Encrypts anything at all, and sends it once, under the given record counter or the next."""
        with self._lock:
            if counter is None:
                self.counter += 1
            counter = struct.pack(">Q", self.counter if counter is None else counter)
        sealed = self._aes.encrypt(self._salt + counter, text, None)
        self.send_datagram(b"\x17\xfe\xfd" + counter + struct.pack(">H", len(text) + 45) + sealed[-16:] + sealed[:-16])

    def send_datagram(self, datagram):
        self.endpoint.socket.sendto(datagram, self.endpoint.peer)

    def receive(self, channel, timeout=PATIENCE):
        """The channel's next message; queue.Empty when none comes."""
        return self._messages[channel].get(timeout=timeout)

    def pending(self, channel):
        return self._messages[channel].qsize()

    def received(self, channel):
        """Takes all that have arrived, without waiting."""
        return [self.receive(channel) for _ in range(self.pending(channel))]

    def flush(self):
        wait_until(lambda: self._acknowledged == self._next, "all to be acknowledged", interval=0.005)

    def _transmit(self, channel):
        now = time.monotonic()
        first = self._acknowledged[channel]
        for sequence in range(first, min(first + self.WINDOW, self._next[channel])):
            segment = self._unacknowledged[channel][sequence]
            if segment[1] is None or now - segment[1] > self.RESEND_AFTER:
                segment[1] = now
                self.send_plaintext(segment[0])

    def _send_positions(self, flags, channel=0, sequence=0):
        if not self.mute:
            self._last_ack = time.monotonic()
            self.send_plaintext(plaintext(flags, channel, sequence, struct.pack(">5I", *self._expected)))

    def _tick(self):
        with self._lock:
            # Keepalives come only after a spell without acknowledgements, as the protocol has them.
            if time.monotonic() - self._last_ack >= self.TICK:
                self._send_positions(KEEPALIVE)
            for channel in CHANNELS:
                self._transmit(channel)
        self.after(self.TICK, self._tick)

    def _read(self, sock):
        record, sender = sock.recvfrom(2048)
        if is_stun(record):
            if not self.endpoint.answer(record, sender):
                self.stun_answers.put(record)
            return

        kind, counter, length, tag = struct.unpack_from(">3sQH16s", record)
        text = self._aes.decrypt(self._salt + record[3:11], record[29:] + tag, None)
        version, flags, channel, sequence = struct.unpack_from(">BBBI", text)
        assert (kind, length, version) == (b"\x17\xfe\xfd", len(text) + 45, 1) and len(record) <= 1229
        self.records.append(counter)
        self.last_record = record
        with self._lock:
            if flags & DATA:
                self._take_segment(flags, channel, sequence, text[7:])
            else:
                self._take_positions(struct.unpack(">5I", text[7:]))

    def _take_positions(self, positions):
        for channel, position in enumerate(positions):
            if self._acknowledged[channel] < position <= self._next[channel]:
                for sequence in range(self._acknowledged[channel], position):
                    del self._unacknowledged[channel][sequence]
                self._acknowledged[channel] = position
                self._transmit(channel)

    def _take_segment(self, flags, channel, sequence, payload):
        early, partial = self._early[channel], self._partial[channel]
        if sequence < self._expected[channel] or sequence in early:
            return
        early[sequence] = flags, payload
        while segment := early.pop(self._expected[channel], None):
            self._expected[channel] += 1
            partial += segment[1]
            # A message ends where its length says, and its last segment alone asks to be acknowledged at once.
            (length,) = struct.unpack_from(">I", partial) if len(partial) >= 4 else (None,)
            ends = length is not None and len(partial) >= length + 4
            assert bool(segment[0] & ACK_NOW) == ends and (not ends or len(partial) == length + 4), "a message's end"
            if ends:
                self._messages[channel].put(bytes(partial[4:]))
                partial.clear()

        if sequence > self._expected[channel] + 2:
            self._send_positions(ACK | GAP, channel, sequence)
        elif flags & ACK_NOW or time.monotonic() - self._last_ack >= self.ACK_INTERVAL:
            self._send_positions(ACK, channel, sequence)
