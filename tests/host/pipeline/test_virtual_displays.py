"""Virtual monitors and privacy mode in a running host, on the real qv.dll."""

import pytest

from rig.control import Message, Type
from rig.display_driver import DriverHost
from rig.wait import wait_until

DISPLAY_STATUS = 16


@pytest.fixture
def start_private_host(start_host, tmp_path):
    def start(*commands):
        driver = DriverHost(tmp_path, *commands)
        hooks = ["terminal_services", "display_modes", "umdf"]
        env = driver.env | {"RIG_DISPLAY_MODES": "1920x1080@60 1280x720@60"}
        host = start_host(hooks=hooks, env=env, virtual_monitors=1, privacy_mode=1)
        driver.process = host.process
        return host, driver

    return start


def test_the_monitors_are_off_for_the_owners_visit_and_come_back_locked(start_private_host):
    host, driver = start_private_host()
    for _ in range(2):
        owner = host.admit("Olive", config={"resolutionX": 1280, "resolutionY": 720})
        driver.expect("desktop on 0$")
        owner.next_frame()

        owner.tell(Message(Type.DISCONNECT))
        host.expect("display: set 1920x1080@60")
        host.expect("sessions: lock")
        driver.expect("desktop on physical$")


def test_guests_are_told_when_privacy_mode_is_not_in_effect(start_private_host):
    host, driver = start_private_host(f"fail IddCxMonitorCreate {0xC0000001}")
    for name, status in (("Ada", "1"), ("Olive", "2")):
        guest = host.admit(name)
        wait_until(lambda: guest.expect_text(DISPLAY_STATUS) == status, "the display status")
        guest.tell(Message(Type.DISCONNECT))
        host.expect("disconnected")
    assert "sessions: lock" not in host.process.output
