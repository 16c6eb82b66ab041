"""The set-up of the virtual monitors, on the real qv.dll and a modelled display configuration."""

import pytest

from rig.probe import Probe
from rig.wait import wait_until

NORMAL, FAILED = 0, 2


def test_privacy_mode_undoes_a_monitor_that_is_switched_back_on(start_driver):
    probe, driver = start_driver()
    assert probe.ask("start", 2, 1, 0) == [1]
    wait_until(lambda: probe.ask("status") == [NORMAL, 2], "the displays to be ready, and ready again")
    assert driver.reports("desktop on (.*)") == ["physical 0 1", "0 1"]

    driver.command("extend")
    wait_until(lambda: driver.reports("desktop on (.*)")[2:] == ["physical 0 1", "0 1"], "the monitor to go off")
    probe.ask("stop")
    assert driver.reports("desktop on (.*)")[-1] == "physical"
    assert probe.ask("status") == [NORMAL, 2]


def test_privacy_mode_uses_its_own_monitors_when_others_hold_the_first_connectors(start_driver):
    probe, driver = start_driver()
    assert probe.ask("connect") == probe.ask("add") == [0]
    assert probe.ask("start", 1, 1, 0) == [1]
    wait_until(lambda: probe.ask("status") == [NORMAL, 2], "the displays to be ready, and ready again")
    assert driver.reports("desktop on (.*)")[-1] == "1"


def test_a_lasting_failure_of_privacy_mode_is_reported(start_driver):
    probe, _ = start_driver("fail apply_supplied 5")
    assert probe.ask("start", 1, 1, 0) == [1]
    probe.process.expect(r"'SetDisplayConfig' failed with error 0x5, LUID=8194,3")
    assert probe.ask("status") == [NORMAL, 1]
    wait_until(lambda: probe.ask("status") == [FAILED, 1], "the failure", timeout=120, interval=0.5)


@pytest.mark.parametrize(
    "commands, options, monitors",
    [
        ((), (2, 0, 0), [1, 1, 1]),
        (("headless",), (0, 1, 1), [0, 1]),
        (("headless",), (0, 0, 0), [0]),
        ((), (0, 0, 1), [1]),
    ],
    ids=["extended", "fallback", "no fallback wanted", "no fallback needed"],
)
def test_monitors_without_privacy(start_driver, commands, options, monitors):
    probe, driver = start_driver(*commands)
    started = int(len(monitors) > 1)
    assert probe.ask("start", *options) == [started]
    wait_until(lambda: probe.ask("status") == [NORMAL, started], "the displays to be ready")
    assert probe.ask("monitors") == monitors


def test_monitors_that_cannot_be_had_fail_only_privacy_mode(start_driver, machine):
    probe = Probe(machine, "drivers/display_probe")
    for privacy, status in ((0, NORMAL), (1, FAILED)):
        assert probe.ask("start", 1, privacy, 0) == [0]
        assert probe.ask("status") == [status, 0]
    assert "Driver State: INACCESSIBLE" in probe.process.output
    assert "'QV_Connect' failed with error -1" in probe.process.output

    probe, _ = start_driver()
    assert probe.ask("start", 17, 1, 0) == [0]
    assert "'QV_DeviceAdd' failed with error -4" in probe.process.output
    assert (probe.ask("status"), probe.ask("monitors")) == ([FAILED, 0], [1])
