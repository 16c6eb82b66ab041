"""Drivers written in Python. The stand-in of the same name brings them a program's device-control requests."""

import contextlib
import socket
import struct
import threading
import traceback

HEAD = struct.Struct("<5I")
NOT_READY, GENERAL_FAILURE, INVALID_PARAMETER, NO_MORE_ITEMS = 21, 31, 87, 259


class Refused(Exception):
    """Fails the request with a Windows error."""


class Request:
    def __init__(self, connection, file, id, data, output_size):
        self.connection, self.id, self.data, self.output_size = connection, id, data, output_size
        self.file = connection, file

    def complete(self, output=b"", error=0):
        with contextlib.suppress(OSError):
            self.connection.sendall(HEAD.pack(self.id, error, 0, 0, len(output)) + output)

    def set_event(self, name):
        """Sets a named event in the process that has sent this."""
        with contextlib.suppress(OSError):
            self.connection.sendall(HEAD.pack(0, 0, 0, 0, len(name)) + name.encode())


class Driver(contextlib.AbstractContextManager):
    """A subclass has an INTERFACE and maps control codes to its methods in REQUESTS.

    A method runs under `lock`. It gives the output, or PENDING to complete the request later. What it asserts is the
    caller's side of the contract, and fails the test when the driver is closed.
    """

    PENDING = object()

    def __init__(self):
        self.lock = threading.RLock()
        self._faults = []
        self._server = socket.create_server(("127.0.0.1", 0))
        threading.Thread(target=self._accept, daemon=True).start()

    def __exit__(self, *_):
        self._server.shutdown(socket.SHUT_RDWR)
        self._server.close()
        assert not self._faults, self._faults[0]

    def closed(self, file):
        """A handle has been closed."""

    def _accept(self):
        with contextlib.suppress(OSError):
            while connection := self._server.accept()[0]:
                connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                threading.Thread(target=self._serve, args=[connection], daemon=True).start()

    def _serve(self, connection):
        with connection, connection.makefile("rb") as stream, contextlib.suppress(OSError, struct.error):
            while True:
                file, id, code, output_size, size = HEAD.unpack(stream.read(HEAD.size))
                request = Request(connection, file, id, stream.read(size), output_size)
                with self.lock:
                    self._dispatch(code, request) if id else self.closed(request.file)

    def _dispatch(self, code, request):
        try:
            assert int.from_bytes(request.data[:4], "little") == len(request.data), f"the size of request {code:#x}"
            if (output := self.REQUESTS[code](self, request)) is not self.PENDING:
                request.complete(output or b"")
        except Refused as refusal:
            request.complete(error=refusal.args[0])
        except Exception:
            self._faults.append(traceback.format_exc())
            request.complete(error=GENERAL_FAILURE)


def environment(*drivers):
    """For a program that is started with the hook "remote_devices"."""
    return {"RIG_DEVICES": " ".join(f"{driver.INTERFACE}={driver._server.getsockname()[1]}" for driver in drivers)}
