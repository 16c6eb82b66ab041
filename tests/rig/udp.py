"""What the rig's datagram servers share, and a shim that makes the network between two peers a bad one."""

import fcntl
import heapq
import itertools
import os
import random
import selectors
import socket
import struct
import subprocess
import threading
import time

from rig.network import ADDRESS


def socket_drops(port):
    """Datagrams that arrived for the sockets bound to port of this network and found no room in their buffers."""
    tables = subprocess.run(["cat", "/proc/net/udp", "/proc/net/udp6"], capture_output=True, text=True, check=True)
    rows = [line.split() for line in tables.stdout.splitlines() if not line.lstrip().startswith("sl")]
    mine = [row for row in rows if int(row[1].rsplit(":", 1)[1], 16) == port]
    assert mine, f"no socket is bound to port {port}"
    return sum(int(row[-1]) for row in mine)


def udp_socket(port=0, address=ADDRESS):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    sock.bind((address, port))
    return sock


class EventLoop:
    """A thread that runs readers and timers until it is closed. Use it in a `with`; what the thread raised comes then."""

    def __init__(self):
        self._selector = selectors.SelectSelector()
        self._timers = []
        self._order = itertools.count()
        self._closing = False
        self._error = None
        self._thread = threading.Thread(target=self._run, daemon=True)

    def watch(self, file, reader):
        """The file is closed with the loop."""
        self._selector.register(file, selectors.EVENT_READ, reader)

    def after(self, seconds, action):
        """Only from the loop's own thread, or before start()."""
        heapq.heappush(self._timers, (time.monotonic() + seconds, next(self._order), action))

    def start(self):
        self._thread.start()

    def _run(self):
        try:
            while not self._closing:
                wait = min(self._timers[0][0] - time.monotonic(), 0.05) if self._timers else 0.05
                for key, _ in self._selector.select(max(wait, 0)):
                    key.data(key.fileobj)
                while self._timers and self._timers[0][0] <= time.monotonic():
                    heapq.heappop(self._timers)[2]()
        except Exception as error:
            self._error = error

    def close(self):
        self._closing = True
        self._thread.join()
        for key in list(self._selector.get_map().values()):
            self._selector.unregister(key.fileobj).fileobj.close()
        if self._error:
            raise self._error

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class Impairment:
    """`loss` and `reorder` are shares of all datagrams, `delay` is in seconds one way. All may be changed at any time."""

    OVERTAKEN_FOR = 0.003

    def __init__(self, loss=0.0, delay=0.0, reorder=0.0):
        self.loss, self.delay, self.reorder = loss, delay, reorder
        self.passed = self.dropped = 0
        self._random = random.Random(1)

    def carry(self, loop, deliver):
        if self._random.random() < self.loss:
            self.dropped += 1
            return
        self.passed += 1
        loop.after(self.delay + (self.OVERTAKEN_FOR if self._random.random() < self.reorder else 0), deliver)


class Shim(EventLoop):
    """A second address of this host, by way of an impairment.

    What is sent to a port of PUBLIC arrives at that port of this host, and seems to come from PUBLIC. Peers that learn
    their address from StunServer(public=Shim.PUBLIC) therefore talk through the shim without knowing.
    """

    PUBLIC = "203.0.113.1"
    _INTERFACE = "shim0"
    _TUNSETIFF, _IFF_TUN_NO_PI = 0x400454CA, 0x1001

    def __init__(self, **impairment):
        super().__init__()
        self.impairment = Impairment(**impairment)
        device = open("/dev/net/tun", "r+b", buffering=0)
        fcntl.ioctl(device, self._TUNSETIFF, struct.pack("16sH", self._INTERFACE.encode(), self._IFF_TUN_NO_PI))
        commands = f"""
            link set {self._INTERFACE} up txqueuelen 20000
            route add {self.PUBLIC}/32 dev {self._INTERFACE} src {ADDRESS}
        """
        subprocess.run(["ip", "-batch", "-"], input=commands, text=True, check=True)
        self.watch(device, self._reflect)
        self.start()

    def _reflect(self, device):
        packet = os.read(device.fileno(), 65536)
        if packet[0] >> 4 == 4:
            # The checksums are sums, so they survive the two addresses changing places.
            packet = packet[:12] + packet[16:20] + packet[12:16] + packet[20:]
            self.impairment.carry(self, lambda: device.write(packet))
