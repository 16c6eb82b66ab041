"""The driver host in which the real qv.dll runs: hooks=["umdf"], env=host.env. Commands are in standins/umdf/host.cpp."""

import re
import xml.etree.ElementTree as xml

from rig.paths import CHECKOUT
from rig.wait import wait_until

LEVELS = {"win:Error": 2, "win:Informational": 4}
OPCODES = {"win:Info": 0, "win:Start": 1, "win:Stop": 2}


def _field(kind, data):
    if kind.endswith("String"):
        return data.decode("utf-16-le" if "Unicode" in kind else "ascii").removesuffix("\0")
    assert len(data) == (8 if kind == "win:Pointer" else 4)
    return "pointer" if kind == "win:Pointer" else f"{int.from_bytes(data, 'little'):X}"


def _event_text(provider, number, level, opcode, *values):
    """As the event viewer would show it, by the driver's manifest."""
    manifest = xml.parse(CHECKOUT / "drivers/display/qv.man")
    event = manifest.find(f".//{{*}}event[@value='{number}']").attrib
    assert manifest.find(".//{*}provider").get("guid").startswith("{" + provider)
    assert (LEVELS[event["level"]], OPCODES[event["opcode"]]) == (int(level), int(opcode))

    kinds = manifest.findall(f".//{{*}}template[@tid='{event.get('template')}']/*")
    fields = [_field(kind.get("inType"), bytes.fromhex(value)) for kind, value in zip(kinds, values, strict=True)]
    text = manifest.find(f".//{{*}}string[@id='{event['symbol']}']").get("value")
    return re.sub(r"%(\d)", lambda match: fields[int(match[1]) - 1], text)


class DriverHost:
    """`commands` run before the driver is loaded. Set `process` once the program has been started."""

    def __init__(self, folder, *commands):
        self._file = folder / "driver-commands.txt"
        self._sent = ["pause 0", *commands]
        self._file.write_text("".join(f"{line}\n" for line in self._sent))
        self.env = {"RIG_DRIVER_COMMANDS": f"Z:{self._file}"}
        self.process = None

    def command(self, line):
        self._sent.append(line)
        with self._file.open("a") as file:
            file.write(f"{line}\n")
        wait_until(lambda: len(self.reports("done")) == len(self._sent), line, interval=0.01)

    def expect(self, pattern, **options):
        return self.process.expect(f"driver: {pattern}", **options)

    def reports(self, pattern):
        """All so far, as re.findall gives them."""
        return re.findall(f"driver: {pattern}$", self.process.output, re.MULTILINE)

    def events(self):
        return [_event_text(*line.split()) for line in self.reports("event (.*)")]
