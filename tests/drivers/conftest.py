import pytest

from rig.display_driver import DriverHost
from rig.probe import Probe


@pytest.fixture
def start_driver(machine, tmp_path):
    """Gives the display probe and the driver host inside it. The probe has to end cleanly with the test."""
    probes = []

    def start(*commands, machine=machine, env={}):
        driver = DriverHost(tmp_path, *commands)
        probe = Probe(machine, "drivers/display_probe", hooks=["terminal_services", "umdf"], env=driver.env | env)
        driver.process = probe.process
        driver.expect("started")
        probes.append(probe)
        return probe, driver

    yield start
    for probe in probes:
        assert probe.process.wait() == 0, probe.process.output
