"""The virtual USB host controller, and the class drivers behind it."""

import itertools
import struct
from collections import Counter, defaultdict, deque

from rig.remote_devices import GENERAL_FAILURE, NO_MORE_ITEMS, Driver, Refused
from rig.wait import wait_until

XBOX360, DUALSENSE, MICROPHONE, TABLET, DUALSHOCK4 = 1, 2, 3, 5, 7
STALL = 0xC0000001, 0xC0000004
INPUT, OUTPUT, FEATURE = 0x80, 0x90, 0xB0


def descriptors(configuration):
    """Cuts a configuration descriptor into its parts."""
    assert struct.unpack_from("<H", configuration, 2)[0] == len(configuration)
    while configuration:
        assert 2 <= configuration[0] <= len(configuration)
        yield configuration[: configuration[0]]
        configuration = configuration[configuration[0] :]


def report_sizes(descriptor):
    """The size of every report of a HID report descriptor with its id, by (INPUT, OUTPUT or FEATURE, id)."""
    bits, globals, depth = Counter(), {}, 0
    while descriptor:
        tag, size = descriptor[0] & 0xFC, (0, 1, 2, 4)[descriptor[0] & 3]
        assert size < len(descriptor)
        globals[tag], descriptor = int.from_bytes(descriptor[1 : 1 + size], "little"), descriptor[1 + size :]
        depth += (tag == 0xA0) - (tag == 0xC0)
        if tag in (INPUT, OUTPUT, FEATURE):
            bits[tag, globals[0x84]] += globals[0x74] * globals[0x94]
    assert depth == 0
    return {report: 1 + count / 8 for report, count in bits.items()}


def _string(field, index):
    text, size, own_index = struct.unpack("<252sHB", field)
    assert own_index == index and text[size - 2 : size] == b"\0\0"
    return text[: size - 2].decode("utf-16le")


class UsbDevice:
    def __init__(self, controller, port, request):
        data = request.data
        self.controller, self.port, self.creation = controller, port, request
        self.descriptor, self.configuration = data[0x10:0x22], data[0x22C:]
        assert data[0x22:0x2C].hex() == "09040403090400040000"
        assert struct.unpack_from("<H", data, 0x22A)[0] == len(self.configuration)
        self.ids = struct.unpack_from("<HH", self.descriptor, 8)
        self.manufacturer = _string(data[0x2C:0x12B], self.descriptor[14])
        self.product = _string(data[0x12B:0x22A], self.descriptor[15])
        self.endpoints = self.kind = self.persistent = None

        self.reports = []  # All that it has written to its interrupt endpoints.
        self.write_error = 0
        self.sound = b""
        self.frames_wanted = 0  # How many requests for 10 ms of sound are pending.
        self.speaker = deque()  # (packet count, descriptors and samples)
        self.output = defaultdict(deque)
        self.unanswered = set()  # Endpoints whose reads are never answered.
        self.held = []
        self.setups, self.answers = deque(), {}

    def control(self, request_type, request, value, index, length):
        """Gives the reply, or None for a stall."""
        with self.controller.lock:
            id = next(self.controller.ids)
            self.setups.append(struct.pack("<BBHHHI", request_type, request, value, index, length, id))
            self.creation.set_event(rf"Global\QxvudhcControlEndpointRequestAvailableNotification{self.port:04X}")
        wait_until(lambda: id in self.answers, "an answer", interval=0.005)
        return self.answers[id]

    def send(self, endpoint, *reports):
        with self.controller.lock:
            self.output[endpoint].extend(reports)
            name = rf"Global\QxvudhcOutEndpointRequestAvailableNotification{self.port:04X}{endpoint:02X}"
            self.creation.set_event(name)

    def report_descriptors(self):
        """Reads each HID interface's, as the system's driver does."""
        found = []
        for part in descriptors(self.configuration):
            if part[1] == 4:
                interface, is_hid = part[2], part[5] == 3
            elif part[1] == 0x21 and is_hid:
                (size,) = struct.unpack_from("<H", part, 7)
                found.append(self.control(0x81, 6, 0x2200, interface, size + 64))
                assert len(found[-1]) == size
        return found


class UsbController(Driver):
    INTERFACE = "{25EFC209-91FE-4460-A4B7-6A9E31C0D0F1}"

    def __init__(self):
        self.version = 2, 5
        self.unplug_fails = False
        self.ports = {}
        self.ids = itertools.count(1)
        super().__init__()

    def plugged(self, kind):
        with self.lock:
            return [device for device in self.ports.values() if device.kind == kind]

    def device(self, kind, other_than=None):
        """Waits for one."""
        found = wait_until(lambda: [d for d in self.plugged(kind) if d is not other_than], f"a device of kind {kind}")
        return found[0]

    def closed(self, file):
        self.ports = {port: d for port, d in self.ports.items() if d.persistent or d.creation.file != file}

    def _device(self, request):
        return self.ports[int.from_bytes(request.data[4:8], "little")]

    def _get_version(self, request):
        return struct.pack("<III", 12, *reversed(self.version))

    def _create(self, request):
        port = next(port for port in range(1, 16) if port not in self.ports)
        self.ports[port] = UsbDevice(self, port, request)
        return request.data[:4] + struct.pack("<I", port) + request.data[8:]

    def _set_endpoints(self, request):
        device = self._device(request)
        device.endpoints = request.data[9:]
        assert sorted(device.endpoints) == sorted(part[2] for part in descriptors(device.configuration) if part[1] == 5)
        assert request.data[8] == len(device.endpoints)

    def _set_endpoint_types(self, request):
        assert request.data[8] == len(request.data[9:]) == len(self._device(request).endpoints)

    def _get_endpoints(self, request):
        endpoints = self._device(request).endpoints
        return request.data[:8] + bytes([len(endpoints)]) + endpoints

    def _persisted_slots(self, request):
        assert request.output_size == 96
        kinds = {port: device.kind for port, device in self.ports.items() if device.persistent}
        mask = sum(1 << port for port in kinds)
        return struct.pack("<II28x15I", 96, mask, *(kinds.get(port, MICROPHONE) for port in range(1, 16)))

    def _clear_slot(self, request):
        self._device(request).persistent = False

    def _plug_in(self, request):
        device = self._device(request)
        device.persistent, again, device.kind = struct.unpack("<8x??2xI", request.data)
        assert device.persistent == again and device.endpoints

    def _unplug(self, request):
        assert not self._device(request).persistent
        if self.unplug_fails:
            raise Refused(GENERAL_FAILURE)
        del self.ports[self._device(request).port]

    @staticmethod
    def _next(queue):
        if not queue:
            raise Refused(NO_MORE_ITEMS)
        return queue.popleft()

    def _read(self, request):
        """A report sent as (length, bytes) claims another length than it has."""
        device = self._device(request)
        if request.data[8] in device.unanswered:
            device.held.append(request)
            return self.PENDING
        report = self._next(device.output[request.data[8]])
        length, report = report if isinstance(report, tuple) else (len(report), report)
        return request.data[:9] + struct.pack("<I", length) + report

    def _write(self, request):
        device = self._device(request)
        endpoint, size = struct.unpack_from("<BI", request.data, 8)
        assert endpoint == (0x84 if device.kind in (DUALSHOCK4, DUALSENSE) else 0x81)
        assert size == len(request.data) - 13
        if device.write_error:
            raise Refused(device.write_error)
        device.reports.append(request.data[13:])

    def _fetch_control(self, request):
        assert request.data[21:25] == struct.pack("<I", request.output_size - 25)
        return request.data[:8] + self._next(self._device(request).setups) + bytes(5)

    def _complete_control(self, request):
        id, *outcome, size = struct.unpack_from("<8xIxIII", request.data)
        assert size == len(request.data) - 25 and (outcome == [0, 0] or (*outcome, size) == (*STALL, 0))
        self._device(request).answers[id] = None if any(outcome) else request.data[25:]

    def _fetch_isochronous_in(self, request):
        device = self._device(request)
        assert request.data[8:] == struct.pack("<B16xI120x", 0x81, 10)
        if not device.frames_wanted:
            raise Refused(NO_MORE_ITEMS)
        device.frames_wanted -= 1
        return request.data[:9] + struct.pack("<I", 77) + request.data[13:]

    def _complete_isochronous_in(self, request):
        packets = b"".join(struct.pack("<III", 96 * n, 96, 0) for n in range(10))
        assert request.data[8:-960] == struct.pack("<BIIIQIII", 0x81, 77, 0, 0, 10000, 0, 10, 960) + packets
        self._device(request).sound += request.data[-960:]

    def _fetch_isochronous_out(self, request):
        assert request.data[8:33] == struct.pack("<BQQII", 1, 0, 9800, 0, request.output_size - 33)
        count, data = self._next(self._device(request).speaker)
        return request.data[:25] + struct.pack("<II", count, len(data)) + data

    REQUESTS = {
        0x2A6404: _get_version,
        0x2AE804: _create,
        0x2AA808: _set_endpoints,
        0x2AA81C: _set_endpoint_types,
        0x2AE810: _get_endpoints,
        0x2AE80C: _persisted_slots,
        0x2AA814: _clear_slot,
        0x2AAC04: _plug_in,
        0x2AAC08: _unplug,
        0x2AF004: _read,
        0x2AB008: _write,
        0x2AF00C: _fetch_control,
        0x2AB010: _complete_control,
        0x2AF014: _fetch_isochronous_in,
        0x2AB018: _complete_isochronous_in,
        0x2AF01C: _fetch_isochronous_out,
    }
