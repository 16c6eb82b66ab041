"""The output list, the system information and the search for a display mode."""

import re

import pytest

from rig.duplication import Duplication
from rig.paths import program

PROBE = program("host/display/display_probe")
REFUSED, BAD_MODE = -13000, -13008


def djb2(text):
    value = 5381
    for byte in text.encode():
        value = (value * 33 + byte) % 2**32
    return value


def outputs(machine, desktop):
    return [
        line.split("|") for line in machine.run(PROBE, "outputs", hooks=["duplication"], env=desktop.env).split("\n")
    ]


def test_outputs_share_their_adapters_id_and_differ_by_their_label(machine, tmp_path):
    listed = outputs(machine, Duplication(tmp_path, outputs=2))
    assert [entry[:3] for entry in listed] == [["0", "0", "0 0 640 720"], ["0", "1", "640 0 1280 720"]]

    prefix = re.match(r"\d+-", listed[0][-1])[0]
    for number, (*_, name, adapter, device, identifier) in enumerate(listed, 1):
        assert name and adapter and device == r"\\.\DISPLAY1"
        assert identifier == f"{prefix}{djb2(f'[{number}] {name}')}"


def test_the_lists_stop_at_30_outputs(machine, tmp_path):
    desktop = Duplication(tmp_path, outputs=40)
    assert len(outputs(machine, desktop)) == 30
    assert machine.run(PROBE, "info", hooks=["duplication"], env=desktop.env).count("virtual") == 30


def test_an_adapter_is_described_with_its_driver_and_monitor(new_machine):
    machine = new_machine(window_manager=False)
    name = machine.run(PROBE, "info").split("|")[0]
    control = r"SYSTEM\CurrentControlSet\Control"
    for key, value, text in [
        (r"Video\A\Video", "DeviceDesc", f"@oem1.inf;{name}"),
        (r"Video\A\Video", "Driver", r"Ours\0001"),
        (r"Class\Ours\0001", "DriverVersion", "31.0.1"),
        (r"Class\Ours\0001", "DriverDate", "3-4-2024"),
    ]:
        machine.run(PROBE, "put", rf"{control}\{key}", value, text)

    adapter, monitor = machine.run(PROBE, "info").splitlines()
    assert re.fullmatch(re.escape(name) + r"(\|[0-9a-f]{4}){2}\|31\.0\.1\|3-4-2024", adapter)
    assert monitor == "1280x720 max 1280x720 scale 1 virtual 0"


FULL_HD = "1920x1080"


@pytest.mark.parametrize(
    "request_, busy, status, tried",
    [
        pytest.param("1280 720 0 0 0 0", 0, 0, [], id="in place already"),
        pytest.param("65535 0 65535 0 0 0", 0, 0, [], id="no size at all"),
        pytest.param("0 0 0 1920 1080 0", 0, 0, [f"{FULL_HD}@60"], id="the fallback size"),
        pytest.param(
            "1920 1080 144 0 0 0", 0, 0, [f"{FULL_HD}@{hz}" for hz in (144, 144, 120, 100, 75, 60)], id="rate"
        ),
        pytest.param("2000 1000 30 0 0 0", 0, 0, ["2000x1000@30", "1366x768@30", "1280x800@30"], id="size"),
        pytest.param("1920 1080 60 0 0 1", 5, 0, [f"{FULL_HD}@60"] * 6, id="a display that is not ready"),
        pytest.param("800 600 60 0 0 0", 0, BAD_MODE, ["800x600@60"], id="nothing below"),
        pytest.param("800 600 60 0 0 1", 9, REFUSED, ["800x600@60"] * 6, id="never ready"),
    ],
)
def test_changing_the_mode_and_restoring_it(machine, request_, busy, status, tried):
    env = {"RIG_DISPLAY_MODES": f"1280x720@60 {FULL_HD}@60 1280x800@30", "RIG_DISPLAY_BUSY": str(busy)}
    output = machine.run(PROBE, "change", *request_.split(), hooks=["display_modes"], env=env)

    assert f"changed: {status}" in output and "restored: 0" in output
    assert re.findall(r"display: try (\S+)", output.partition("changed:")[0]) == tried
    assert re.findall(r"display: set (\S+)", output) == ([tried[-1], "1280x720@60"] if tried and not status else [])
