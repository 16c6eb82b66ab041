"""The real display client against the real qv.dll."""

import re
import subprocess

import pytest

from rig.probe import Probe
from rig.wait import wait_until

ADD, REMOVE, VERSION = 0x22E004, 0x22A008, 0x22E010
NO_DRIVER, NOT_OPENED, SLOTS_FULL, DRIVER_FULL, REQUEST_FAILED = -1, -3, -4, -5, -7
INVALID_FUNCTION, GEN_FAILURE, INVALID_PARAMETER, INSUFFICIENT_BUFFER, NO_MORE_ITEMS = 1, 31, 87, 122, 259
UNSUCCESSFUL = 0xC0000001
UNLOADED = "unloaded with 0 providers and 0 traces"


def request(probe, code, output=4, first=0, index=0, size=32):
    return probe.ask("request", code, output, *bytes([first, index]).ljust(size, b"\0")[:size])


def with_monitor(start_driver, **options):
    probe, driver = start_driver(**options)
    assert probe.ask("connect") == probe.ask("add") == [0]
    return probe, driver


def changes(driver):
    return [" ".join(change) for change in driver.reports(r"monitor (\d+) (\w+).*")]


def test_sixteen_monitors_come_and_go_and_the_seventeenth_is_refused(start_driver):
    # Long enough for each request to arrive during the pause behind the one before, as it does with the real pauses.
    probe, driver = start_driver("pause 100")
    assert probe.ask("version") == [1, 0, 41]
    assert probe.ask("connect") == [0]
    assert [probe.ask("add")[0] for _ in range(17)] == [*range(16), SLOTS_FULL]
    assert len(probe.ask("monitors")) == 1 + 16
    assert "Failed to find an open monitor handle" not in driver.events()

    assert request(probe, ADD) == [NO_MORE_ITEMS]
    assert driver.events()[-3:] == [
        "Monitor creation request for adapter pointer and connector index F arrived",
        "Monitor creation (adapter: pointer, index: F) finished (monitor: pointer, status: 0)",
        "Failed to find an open monitor handle",
    ]
    assert request(probe, REMOVE, index=5) == [0]
    assert request(probe, ADD) == [0, 5, 0, 0, 0]

    probe.ask("disconnect")
    assert changes(driver)[-16:] == [f"{index} departed" for index in range(16)]
    assert len(probe.ask("monitors")) == 1
    assert driver.reports(r"(pause 3000|monitor 1 arrived).*")[:2] == ["pause 3000", "monitor 1 arrived"]

    for index, edid in driver.reports(r"monitor (\d+) arrived (\w+)")[:16]:
        text = subprocess.run(["edid-decode"], input=edid, capture_output=True, text=True, check=True).stdout
        for line in ("Manufacturer: ZRV", f"Model: {0x7A10}", f"Serial Number: {0x845FED + int(index)}", "'MorvekVDA'"):
            assert line in text
        assert len(re.findall(r"^Checksum: 0x\w\w(  Unused.*)?$", text, re.M)) == 2, text
        rates = re.findall(r"DTD \d+: +1920x1080 +([\d.]+) Hz", text)
        assert [round(float(rate)) for rate in rates] == [120, 85, 100, 144, 165, 60]


def test_bad_requests_are_refused(start_driver):
    probe, driver = start_driver()
    for code, options, error in [
        *((code, bad, INVALID_PARAMETER) for code in (ADD, REMOVE, VERSION) for bad in ({"size": 31}, {"size": 33})),
        *((code, {"first": 1}, INVALID_PARAMETER) for code in (ADD, REMOVE, VERSION)),
        (REMOVE, {"index": 16}, INVALID_PARAMETER),
        (REMOVE, {"index": 15}, 0),
        (ADD, {"output": 3}, INSUFFICIENT_BUFFER),
        (VERSION, {"output": 3}, INSUFFICIENT_BUFFER),
        (VERSION, {"size": 0}, INSUFFICIENT_BUFFER),
        (VERSION + 4, {}, INVALID_FUNCTION),
    ]:
        assert request(probe, code, **options) == [error], (hex(code), options)
    assert changes(driver) == []
    assert driver.events()[1:] == [
        f"[qv_ver] WdfRequestRetrieve{buffer}Buffer failed with NTSTATUS C0000023" for buffer in ("Output", "Input")
    ]

    # More refusals than there are work buffers: each is given back.
    probe.ask("connect")
    driver.command(f"fail WdfRequestForwardToIoQueue {UNSUCCESSFUL}")
    assert [probe.ask("add") for _ in range(6)] == [[REQUEST_FAILED]] * 6
    driver.command("fail WdfRequestForwardToIoQueue 0")
    assert probe.ask("add") == [0]


def test_the_watchdog_takes_an_absent_clients_monitors_but_not_a_new_one(start_driver):
    probe, driver = with_monitor(start_driver)
    driver.command("hold 1")
    assert probe.ask("add") == [1]

    # The watchdog gives the client up while the worker pauses, and a request for a monitor gets in ahead of it.
    driver.command("lose_pings 1")
    driver.command("await_work 1")
    driver.command("lose_pings 0")
    driver.command("await_ping")
    probe.process.send("add")
    driver.command("await_work 2")
    driver.command("hold 0")
    assert probe.answer() == [2]
    wait_until(lambda: "1 departed" in changes(driver), "the watchdog")
    assert request(probe, REMOVE, index=15) == [0]
    assert changes(driver) == ["0 arrived", "1 arrived", "2 arrived", "0 departed", "1 departed"]

    driver.command("lose_pings 1")
    driver.expect("monitor 2 departed")


def test_a_new_monitor_waits_while_the_driver_clears_an_absent_clients_own(start_driver):
    probe, driver = with_monitor(start_driver)
    assert [probe.ask("add") for _ in range(2)] == [[1], [2]]
    driver.command("pause 3000")  # As long as the driver asks for, after each change.

    # The watchdog removes the three one by one; a monitor asked for meanwhile waits for all of them.
    driver.command("lose_pings 1")
    driver.expect("monitor 0 departed")
    driver.command("lose_pings 0")
    assert probe.ask("add") == [3]
    assert changes(driver)[3:] == ["0 departed", "1 departed", "2 departed", "0 arrived"]
    driver.command("pause 0")


def test_a_driver_that_stops_answering_is_given_up(start_driver):
    probe, driver = with_monitor(start_driver)
    driver.command("stall 1")
    assert probe.ask("version") == [1, 0, 0]
    driver.command("stall 0")
    assert probe.ask("version") == [1, 0, 41]


def test_a_monitor_that_windows_refuses_leaves_its_slot_free(start_driver):
    probe, driver = start_driver("event_level 2")
    probe.ask("connect")
    for call in ("IddCxMonitorCreate", "IddCxMonitorArrival"):
        driver.command(f"fail {call} {UNSUCCESSFUL}")
        assert probe.ask("add") == [REQUEST_FAILED]
        driver.command(f"fail {call} 0")

    driver.command(f"fail IddCxMonitorDeparture {UNSUCCESSFUL}")
    assert probe.ask("add") == [0]
    assert request(probe, REMOVE) == [GEN_FAILURE]
    assert request(probe, ADD) == [0, 0, 0, 0, 0]
    assert changes(driver) == ["0 discarded", "0 arrived", "0 departed", "0 arrived"]
    assert driver.events() == [
        "[qv_monitor_add] IddCxMonitorCreate failed with HRESULT C0000001",
        "[qv_plugin] qv_monitor_add failed with HRESULT C0000001",
        "[qv_monitor_add] IddCxMonitorArrival failed with HRESULT C0000001",
        "[qv_plugin] qv_monitor_add failed with HRESULT C0000001",
        "[qv_monitor_remove] IddCxMonitorDeparture failed with NTSTATUS C0000001",
    ]


@pytest.mark.parametrize(
    "call, connected, event",
    [
        ("IddCxDeviceInitialize", NOT_OPENED, "Device detached (obj: pointer)"),
        ("DMF_ThreadedBufferQueue_Start", NOT_OPENED, "Device detached (obj: pointer)"),
        ("IddCxAdapterInitAsync", 0, "[qv_device_init] IddCxAdapterInitAsync failed with NTSTATUS C0000001"),
        ("adapter_finish_init", 0, "Device attached (obj: pointer, status: 0)"),
    ],
)
def test_a_driver_that_cannot_start_gives_no_monitor_and_unloads(start_driver, call, connected, event):
    probe, driver = start_driver(f"fail {call} {UNSUCCESSFUL}")
    assert driver.events()[-1] == event
    assert probe.ask("connect") == [connected]
    if connected == 0:
        assert probe.ask("add") == [DRIVER_FULL]
    driver.command("unload")
    driver.expect(UNLOADED)


def test_without_the_driver(machine):
    probe = Probe(machine, "drivers/display_probe")
    assert probe.ask("version") == [0, 0, 0]
    assert probe.ask("connect") == [NO_DRIVER]


def test_modes_and_cursor(new_machine, start_driver):
    probe, driver = with_monitor(start_driver, machine=new_machine())
    for key, values in {4: (1000, 700, 50), 1: (5120, 1440, 120), 2: (800, 600), 5: (640, 480, 60)}.items():
        for name, value in zip(("width", "height", "hz"), values):
            assert probe.ask("put", key, name, value) == [0]

    driver.command("modes 0 200")
    modes, targets = zip(*driver.reports(r"mode (\S+) (\S+)"))
    assert modes == targets and len(set(modes)) == 93
    landmarks = {0: "1920x1080@60", 1: "3840x2160@240", 40: "1600x1200@144", 58: "2880x1800@60", 67: "3840x2160@30"}
    assert {index: modes[index] for index in landmarks} == landmarks
    assert modes[90:] == ("1600x1200@24", "5120x1440@120", "1000x700@50")

    driver.command("modes 0 0")
    driver.command("modes 0 3")
    assert len(driver.reports("mode .*")) == 93 + 3
    assert driver.reports(r"(\d+ modes.*)") == ["93 modes, 93 targets, preferred 0"] * 3

    driver.command("commit 0 256")
    driver.command("commit 0 0")
    assert driver.reports(r"cursor (\d+)x\1 on monitor 0") == ["512", "256", "512", "256", "128"]


def test_swap_chains_are_drained_and_released(start_driver):
    probe, driver = with_monitor(start_driver)

    def assign_and_present():
        driver.command("assign 0")
        driver.expect("assigned 00000000")
        driver.command("present 50")
        driver.expect("50 frames finished")

    def expect_release():
        assert driver.expect(r"swap chain deleted with (\d+)")[1] == "0"

    assign_and_present()
    driver.command("present 2000000000")
    driver.command("unassign 0")
    expect_release()
    driver.command("unassign 0")

    driver.command("assign_elsewhere 0")
    driver.expect("assigned C01E0012")
    assert driver.events()[-1] == "[qv_dxgi_device_create] IDXGIFactory5_EnumAdapterByLuid failed with HRESULT 887A0002"
    # Any other failure of the assignment would stop the machine.
    driver.command(f"fail WdfObjectCreate {UNSUCCESSFUL}")
    driver.command("assign 0")
    driver.expect("assigned C01E0012")
    driver.command("fail WdfObjectCreate 0")

    # Windows gives the next swap chain only once the driver has deleted the one that failed.
    assign_and_present()
    driver.command("abandon")
    driver.expect("swap chain lost")
    expect_release()
    assign_and_present()
    assert len(driver.reports("swap chain lost")) == 1

    driver.command("unload")
    expect_release()
    driver.expect("monitor 0 departed")
    driver.expect(UNLOADED)
    assert driver.reports("swap chain deleted with (.*)") == ["0 references"] * 3
