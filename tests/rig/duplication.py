"""Steers and watches the desktop-duplication stand-in.

`hooks=["duplication"]` alone gives one output with the machine's real screen, its real pointer position and an arrow.
For more, make a Duplication and start the program with its `env`. As on Windows, a process can duplicate each output
only once, so a host needs as many outputs as it has streams.
"""

import ctypes
import mmap

from rig.paths import windows_path

E_ACCESSDENIED = 0x80070005
E_INVALIDARG = 0x80070057
DXGI_ERROR_SESSION_DISCONNECTED = 0x887A0028
DXGI_ERROR_DEVICE_REMOVED = 0x887A0005

MONOCHROME, COLOR, MASKED_COLOR = 1, 2, 4

_SETTINGS = (
    "outputs refresh_hz rotation without_formats refusal access_epoch pointer_hidden shape_serial secure_desktop"
    " present_refusal"
)
_COUNTERS = "opened closed frames timeouts presents devices swap_chains"


class Duplication(ctypes.Structure):
    """The stand-in's `Control` record, shared through a file: its fields are read and written while the program runs."""

    _fields_ = [
        *((name, ctypes.c_uint32) for name in f"{_SETTINGS} {_COUNTERS}".split()),
        ("shape", ctypes.c_uint32 * 6),
        ("shape_bytes", ctypes.c_uint8 * (2 * 1024 * 1024)),
    ]

    def __new__(cls, folder, **settings):
        path = folder / "duplication"
        with open(path, "w+b") as file:
            file.truncate(ctypes.sizeof(cls))
            control = cls.from_buffer(mmap.mmap(file.fileno(), 0))
        control.env = {"RIG_DUPLICATION": windows_path(path)}
        return control

    def __init__(self, folder, **settings):
        super().__init__(**settings)

    def lose_access(self):
        """As when the secure desktop comes up. Set `refusal` first to keep it there."""
        self.access_epoch += 1

    def set_shape(self, kind, width, height, data, hotspot=(0, 0)):
        """`data` holds `height` rows, which may be padded. The height of a monochrome shape counts both masks."""
        ctypes.memmove(self.shape_bytes, bytes(data), len(data))
        self.shape[:] = kind, width, height, len(data) // height, *hotspot
        self.shape_serial += 1
