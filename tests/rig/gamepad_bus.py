"""The ViGEmBus driver, and the games behind it."""

import struct

from rig.remote_devices import INVALID_PARAMETER, Driver, Refused
from rig.wait import wait_until

XBOX360, DUALSHOCK4 = 0, 2


class Target:
    def __init__(self, bus, type, vendor, product):
        self.bus, self.type, self.ids = bus, type, (vendor, product)
        self.reports = []
        self.waiting = None

    def rumble(self, large, small):
        request = wait_until(lambda: self.waiting, "a request for notifications")
        with self.bus.lock:
            self.waiting = None
            motors = bytes([large, small] if self.type == XBOX360 else [small, large])
            request.complete(request.data[:8] + motors + request.data[10:])


class GamepadBus(Driver):
    """Serial number 1 belongs to another program. A bus that is not `modern` takes only short DualShock 4 reports."""

    INTERFACE = "{96E42B22-F5E9-42F8-B043-ED0F932F014F}"

    def __init__(self):
        self.modern = True
        self.targets = {}
        self.held = None  # A list while the readiness of new targets is held back, of the requests that wait.
        super().__init__()

    def hold_readiness(self):
        with self.lock:
            self.held = []

    def release_readiness(self):
        with self.lock:
            held, self.held = self.held, None
        for request in held:
            request.complete()

    def _target(self, request):
        return self.targets[int.from_bytes(request.data[4:8], "little")]

    def _check_version(self, request):
        assert request.data == struct.pack("<II", 8, 1)

    def _plug_in(self, request):
        serial, *identity = struct.unpack("<4xIIHH", request.data)
        if serial <= 1 or serial in self.targets:
            raise Refused(INVALID_PARAMETER)
        self.targets[serial] = Target(self, *identity)

    def _unplug(self, request):
        del self.targets[struct.unpack("<4xI", request.data)[0]]

    def _wait_ready(self, request):
        if not self.modern:
            raise Refused(INVALID_PARAMETER)
        if self.held is not None:
            self.held.append(request)
            return self.PENDING

    def _submit_xusb(self, request):
        assert self._target(request).type == XBOX360 and len(request.data) == 20
        self._target(request).reports.append(request.data[8:])

    def _submit_ds4(self, request):
        assert self._target(request).type == DUALSHOCK4 and len(request.data) in (20, 71 if self.modern else 20)
        self._target(request).reports.append(request.data[8:])

    def _request_notification(self, request):
        assert request.output_size == (12 if self._target(request).type == XBOX360 else 16)
        self._target(request).waiting = request
        return self.PENDING

    REQUESTS = {
        0x2AA004: _plug_in,
        0x2AA008: _unplug,
        0x2AA00C: _check_version,
        0x2AA010: _wait_ready,
        0x2AA808: _submit_xusb,
        0x2AA80C: _submit_ds4,
        0x2AE804: _request_notification,
        0x2AA810: _request_notification,
    }
