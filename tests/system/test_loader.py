"""morvekd.exe and the life of the library in it: seeding, checking, reloading, and one instance to a data folder."""

import hashlib
import json
import shutil

import pytest

from rig import operator
from rig.app import HOOKS, TRAY_MENU, App
from rig.paths import DIST, STANDINS, program, windows_path
from rig.signing import sign
from rig.wait import wait_until

LIBRARY = f"morvekd-{operator.BUILD}.dll"
UNSAID = 4  # The loader's failure that shows no box, which may pass.
STARTED = "===== Morvek: Started ====="


@pytest.fixture
def app(new_machine):
    return App(new_machine(), network_upnp=False)


def name_library(app, name):
    (app.data / "appdata.json").write_text(json.dumps({"so_name": name, "hash": "0" * 64}))


def test_a_first_start_seeds_the_data_folder_and_a_restart_leaves_nothing_behind(app, world):
    app.remember(world.backend.open_session(world.owner)).start()
    stated = json.loads((app.data / "appdata.json").read_text())
    assert stated == {"so_name": LIBRARY, "hash": hashlib.sha256((app.data / LIBRARY).read_bytes()).hexdigest()}
    app.logged(f"({operator.BUILD}, Service: -1, Loader: 12)")

    def restart(run):
        wait_until(lambda: len(world.signaling.upgrades) >= run, "hosting to come up")
        app.see("Computers")
        held = app.resources()[:2]
        app.tray("Restart")
        app.logged(STARTED, run + 1)
        return held

    # Windows' own libraries take threads and handles during the first run, and keep them.
    held = [restart(run) for run in range(1, 8)][1:]
    # A leak raises every later count; a request or a timer that was caught in flight raises one.
    for counts in zip(*held):
        assert min(counts[3:]) < min(counts[:3]) + 3, held

    app.window()
    app.tray("Quit")
    assert app.process.wait() == 0
    assert app.log.count("Shutdown with 1 =====") == 7 and app.log.rstrip().endswith("Shutdown with 0 =====")


def test_started_by_the_service_its_tray_icon_hears_the_shell_that_runs_as_the_user(app):
    app.start("app_silent=0", "SERVICE_LAUNCHED_V9", hooks=["local_system", "shell"])
    app.process.expect("^tray: add$")
    app.tool("taskbar-created", hooks=["standard_user"])
    app.process.expect("^tray: add$")
    app.tool("tray", TRAY_MENU.index("Quit"), hooks=["standard_user"])
    assert app.process.wait() == 0


def test_a_crash_ends_the_process_where_the_system_would_show_a_dialog(app):
    app.machine.run(
        "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD", "/d", 1, "/f"
    )
    app.start().tool("crash")
    assert app.process.wait() == 3


@pytest.mark.parametrize("call", ["timeBeginPeriod 2", "timeEndPeriod 1"])
def test_a_crash_while_the_services_start_or_stop_is_caught_as_well(app, call):
    # The first call of timeBeginPeriod is the program's own and the second the client's SDK instance's, made just before
    # hosting, signaling and the updater start. The first of timeEndPeriod is an SDK instance's, as hosting or the client
    # is torn down after them.
    env = {"RIG_CRASH_AT": call, "WINEDLLOVERRIDES": app.machine.env["WINEDLLOVERRIDES"] + ";winedbg.exe=d"}
    if call.startswith("timeBegin"):
        process = app.launch(hooks=["crash_at"], env=env)
    else:
        process = app.start(hooks=["crash_at"], env=env).process
        app.tray("Quit")
    assert process.wait() == 3, process.output


def test_what_cannot_be_trusted_or_loaded_ends_with_its_box_and_code(app):
    def outcome(box):
        process = app.launch()
        if box:
            app.dismiss(box)
        return process.wait()

    tampered = bytearray((DIST / LIBRARY).read_bytes())
    tampered[len(tampered) // 2] ^= 1
    (app.data / "tampered.dll").write_bytes(tampered)
    shutil.copy(DIST / LIBRARY, app.data / "library.exe")
    sign(STANDINS / "duplication.dll", app.data / "no-entry.dll")
    sign(DIST / "skel/deps/ffmpeg/4.2.3s/avcodec-58.dll", app.data / "needs-more.dll")

    for name, box, code in [
        ("tampered.dll", "Signature Failure", 0),
        ("library.exe", "File System Error - Lock", 0),
        (f"..\\{LIBRARY}", "File System Error - Lock", 0),
        ("missing.dll", "Cannot load Morvek", 2),
        ("no-entry.dll", None, UNSAID),
        ("needs-more.dll", "Cannot load Morvek", 2),
    ]:
        name_library(app, name)
        assert outcome(box) == code, name

    # A library that is there, but that another program keeps to itself for a moment, as a scanner may.
    shutil.copy(DIST / LIBRARY, app.data / LIBRARY)
    name_library(app, LIBRARY)
    holder = app.machine.start(program("system/desktop_probe"), "hold", windows_path(app.data / LIBRARY), "alone")
    holder.expect("holding")
    assert outcome(None) == UNSAID
    assert holder.wait() == 0

    (app.data / "appdata.json").unlink()
    shutil.rmtree(app.folder / "skel")
    assert outcome("Cannot load Morvek") == 2

    shutil.rmtree(app.data)
    app.data.parent.rename(app.data.parent.with_name("away"))
    app.data.parent.write_text("A file, where the folder of application data should be.")
    assert outcome("File System Error - Skel") == 0


def start_hidden_beside_a_host(app, world):
    """Starts a first instance, signed in and hidden, and returns a host for its links to name."""
    host = world.signaling.join(world.backend.open_session(world.owner), "host")
    host.say("conn_update", name="Studio")
    app.remember(world.backend.open_session(world.owner))
    app.process = app.launch("app_silent=1")
    wait_until(lambda: world.signaling.upgrades, "the first instance to run")
    return host


def test_a_second_start_hands_its_link_to_the_first_which_connects_once_the_user_says_yes(app, world):
    host = start_hidden_beside_a_host(app, world)
    assert not app.machine.windows("Morvek")

    # Any web page can open a link; the user is shown the computer as their own list names it.
    link = f"morvek://peer_id={host.session.peer_id}:host_secret=cafe1234:connection_name=Bank"
    assert app.launch(link).wait() == 0
    app.window()
    app.see("Connect to this computer?")
    app.see("Studio")
    app.click("Cancel")
    wait_until(lambda: not app.find("Connect to this computer?"), "the question to go")
    assert app.launch(link).wait() == 0
    app.click("Yes, connect")
    assert host.expect("offer_relay")
    assert [action for action, _ in host.delivered].count("offer_relay") == 1
    assert app.log.count(STARTED) == 1


def test_a_link_that_brings_a_session_connects_with_it_only_when_the_user_says_yes(app, world):
    host = world.signaling.join(world.backend.open_session(world.owner), "host")
    host.say("conn_update", name="Studio")
    session = world.backend.open_session(world.owner)
    app.start(f"morvek://session_id={session.id}:peer_id={host.session.peer_id}:client_mic_passthrough=1")
    app.see("account of its own")
    app.click("Cancel")
    assert app.process.wait() == 0
    assert "offer_relay" not in [action for action, _ in host.delivered]
    assert not any(upgrade.get("session_id") == session.id for upgrade in world.signaling.upgrades)


def test_a_second_start_reaches_the_instance_of_its_own_data_folder_only(app, world):
    host = start_hidden_beside_a_host(app, world)

    # As another user would, from a data folder of its own, while the first instance runs.
    other = app.machine.drive_c / "Other/Morvek"
    other.mkdir(parents=True)
    ports = {"network_upnp": False, "network_client_start_port": 31500, "network_server_start_port": 22500}
    (other / "config.json").write_text(json.dumps(["", {key: {"value": value} for key, value in ports.items()}]))
    session = world.backend.open_session(world.owner)
    app.tool("remember", windows_path(other), session.id)

    shutil.copy(app.folder / "morvekd.exe", app.machine.drive_c)

    def launch_other(argument):
        command = rf"set APPDATA=C:\Other&& {windows_path(STANDINS / 'preload.exe')} C:\morvekd.exe {argument}"
        hooks = ";".join(windows_path(STANDINS / f"{name}.dll") for name in HOOKS)
        return app.machine.start("cmd", "/c", command, env={"RIG_HOOKS": hooks})

    launch_other("app_silent=1")
    wait_until(lambda: any(up.get("session_id") == session.id for up in world.signaling.upgrades), "the second one")
    assert launch_other(f"morvek://peer_id={host.session.peer_id}:host_secret=cafe1234").wait() == 0
    app.click("Yes, connect")
    assert host.expect("offer_relay")["from"] == session.peer_id
    assert (other / "log.txt").read_text().count(STARTED) == 1


@pytest.mark.parametrize("prefix, obeyed", [("morvek://", False), ("MORVEK:", False), ("", True)])
def test_a_link_that_starts_the_program_has_only_a_links_rights(app, world, prefix, obeyed):
    app.remember(world.backend.open_session(world.owner))
    app.start(f"{prefix}app_log_level=2:ws_host=nowhere.{operator.PRODUCTION_DOMAIN}")
    wait_until(lambda: world.signaling.upgrades or "WebSocket error" in app.log, "signaling to start")
    assert bool(world.signaling.upgrades) != obeyed
