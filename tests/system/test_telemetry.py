"""What the shipped programs tell the backend about a connection."""

import json

from rig.app import App
from rig.gamepad_bus import GamepadBus
from rig.remote_devices import environment
from rig.usb_controller import UsbController
from rig.wait import wait_until

BIOS = r"HKLM\HARDWARE\DESCRIPTION\System\BIOS"
VDD = r"HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\MorvekVDD"
WEB_RUNTIME = r"\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


def part(report, expected):
    return {name: report.get(name) for name in expected}


def check(report, **expected):
    assert part(report, expected) == expected


def connect(machine, world, peer_id):
    return App(machine, app_host=False).remember(world.backend.open_session(world.owner)).start(f"peer_id={peer_id}")


def test_after_a_stream_the_backend_has_both_sides_reports(new_machine, world):
    backend = world.backend
    here, there = new_machine(), new_machine()
    here.set_registry(BIOS, "EnclosureType", 10)
    there.set_registry(BIOS, "EnclosureType", 35)
    there.set_registry(VDD, "DisplayVersion", "7")
    there.set_registry(r"HKLM\SOFTWARE" + WEB_RUNTIME, "pv", "0.0.0.0")
    there.set_registry(r"HKCU\Software" + WEB_RUNTIME, "pv", "118.0.1")

    hosting = backend.open_session(world.owner)
    host = App(there, host_name="Studio", app_host_peer_id=hosting.peer_id).remember(hosting).start()
    wait_until(lambda: hosting.peer_id in backend.hosts, "the host to come online")
    start = {"channel": "release", "platform": "windows", "webview_installed": True, "webview_version": "118.0.1"}
    assert backend.event("staff_app_start") == start

    session = backend.open_session(world.owner)
    client = App(here, app_host=False, host_name="Laptop", network_cg_level=2).remember(session).start()
    client.see("Studio")
    client.click("Connect", which=-1)
    began = backend.event("p2p_client_complete")
    assert began["attempt_id"] and not [name for name in began if "features_" in name or "_sys_" in name]
    assert not (client.data / "metrics_client.json").exists()
    both = {"attempt_id": began["attempt_id"], "platform": "windows", "channel": "release"}
    both |= {"host_peer_id": hosting.peer_id, "host_computer_name": "Studio", "client_user_id": world.owner.id}
    check(backend.event("p2p_host_complete"), **both, exit_code=0, guest_count=1, microphone_mode=None)

    client.see("GUESTS")
    client.press("ctrl+alt+grave")

    ended = backend.event("client_disconnect")
    check(ended, **both, exit_code=0, client_computer_name="Laptop", congestion_algorithm=2, host_user_id=0)
    check(ended, features_displays=1, features_444=False, client_sys_pc_system_type="Notebook")
    check(ended, client_sys_vdd_installed=False, client_sys_vdd_version=None, client_sys_is_shared_install=False)
    check(ended, client_sys_display_1_width=here.width, client_sys_os_name="Windows", client_sys_vigem_ok=False)

    left = backend.event("host_disconnect")
    check(left, **both, client_peer_id=session.peer_id, host_user_id=world.owner.id, protocol="QDP")
    check(left, remaining_guest_count=0, microphone_mode="Disabled", vusb_installed=False, vusb_used=False)
    check(left, host_sys_pc_system_type="Unspecified (35)", host_sys_vdd_version="7.0")
    check(left, host_sys_vdd_status="Not installed")

    for file, report in (client.data / "metrics_client.json", ended), (host.data / "metrics_host.json", left):
        wait_until(file.exists, file.name)
        assert json.loads(file.read_text()) == report

    assert client.quit() == 0
    exit_code = part(both, ["attempt_id", "platform", "channel"]) | {"exit_code": 0, "state_str": "LSC_EXIT"}
    assert backend.reports["exit-codes"] == [exit_code]
    [metrics] = backend.reports["metrics"]
    assert metrics["event"] == "connection" and metrics["data"].keys() == {"gfx", "loader", "service"}
    check(metrics["data"], gfx="D3D11", service="-1")
    signed = {(r.target, "Authorization" in r.headers) for r in backend.received if r.target[1:] in backend.reports}
    assert signed == {("/events", True), ("/metrics", False), ("/exit-codes", False)}


def test_the_host_reports_the_drivers_that_answer(new_machine, world):
    with UsbController() as usb, GamepadBus() as bus:
        session = world.backend.open_session(world.owner)
        host = App(new_machine(), host_virtual_microphone=1).remember(session)
        host.start(hooks=["remote_devices"], env=environment(usb, bus))
        wait_until(lambda: session.peer_id in world.backend.hosts, "the host to come online")

        client = world.client(new_machine())
        client.connect(peer=session.peer_id)
        check(world.backend.event("p2p_host_complete"), host_sys_vusb_installed=True, host_sys_vigem_ok=True)
        client.event("status", code=0)
        client.disconnect()
        left = world.backend.event("host_disconnect")
        check(left, vusb_installed=True, vusb_used=True, vigem_installed=True, microphone_mode="Enabled")
        assert left["host_sys_vusb_version"] != "0.0.0.0"
        assert host.quit() == 0


def test_an_attempt_that_fails_is_reported_under_its_id(new_machine, world):
    client = connect(new_machine(), world, "nobody")
    failed = world.backend.event("p2p_client_complete")
    assert failed["exit_code"] != 0 and failed["attempt_id"]
    assert client.quit() == 0
    [exit_code] = world.backend.reports["exit-codes"]
    check(exit_code, attempt_id=failed["attempt_id"], exit_code=failed["exit_code"])
    assert not world.backend.reports["metrics"]


def test_a_crash_is_reported_once_before_the_process_ends(new_machine, world):
    host = world.host(new_machine())
    client = connect(new_machine(), world, host.session.peer_id)
    attempt = world.backend.event("p2p_client_complete")["attempt_id"]
    wait_until(lambda: world.backend.reports["metrics"], "the connection")

    client.tool("crash")
    client.process.wait()
    check(world.backend.event("client_disconnect"), attempt_id=attempt, exit_code=-24001)
    assert [report["exit_code"] for report in world.backend.reports["exit-codes"]] == [-24001]
    assert [event["name"] for event in world.backend.reports["events"]].count("client_disconnect") == 1


def test_a_crash_while_signaling_stops_is_reported_all_the_same(new_machine, world):
    # Quitting stops signaling before the client, and the crash comes as signaling closes its connection.
    host = world.host(new_machine())
    machine = new_machine()
    env = {
        "RIG_CRASH_AT": "WinHttpWebSocketClose 1",
        "WINEDLLOVERRIDES": machine.env["WINEDLLOVERRIDES"] + ";winedbg.exe=d",
    }
    client = App(machine, app_host=False).remember(world.backend.open_session(world.owner))
    client.start(f"peer_id={host.session.peer_id}", hooks=["crash_at"], env=env)
    attempt = world.backend.event("p2p_client_complete")["attempt_id"]
    wait_until(lambda: world.backend.reports["metrics"], "the connection")

    client.tray("Quit")
    assert client.process.wait() == 3, client.process.output
    check(world.backend.event("client_disconnect"), attempt_id=attempt, exit_code=-24001)
