"""Updates of the main library, the service and the loader, as the shipped program takes them from the build server."""

import json
import shutil
import subprocess
import sys

import pytest

from rig import operator
from rig.app import App
from rig.builds import sha256
from rig.paths import BUILD, CHECKOUT, DIST, KEYS, program
from rig.service import PROGRAM, Service
from rig.signing import sign, stranger
from rig.wait import wait_until

LIBRARY = f"morvekd-{operator.BUILD}.dll"
NEXT_BUILD = operator.BUILD[:-1] + "z"
NEXT_LIBRARY = f"morvekd-{NEXT_BUILD}.dll"
LISTED_VERSION = r"HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Morvek", "DisplayVersion"


@pytest.fixture
def successor(tmp_path):
    """Makes the next build of a binary in build/: the same code under another number."""

    def make(name, signer=KEYS / "release"):
        unsigned, signed = tmp_path / "unsigned", tmp_path / "signed"
        content = (BUILD / name).read_bytes()
        for encoding in "ascii", "utf-16-le":
            content = content.replace(operator.BUILD.encode(encoding), NEXT_BUILD.encode(encoding))
        if not signer:
            return content
        unsigned.write_bytes(content)
        signed.unlink(missing_ok=True)
        sign(unsigned, signed, signer)
        return signed.read_bytes()

    return make


def binaries(folder):
    files = (path for path in folder.iterdir() if path.suffix in (".dll", ".exe", ".tmp", ".part"))
    return {path.name: sha256(path.read_bytes()) for path in files}


def test_a_running_application_comes_back_as_the_newer_build(new_machine, builds, successor):
    builds.publish_library(LIBRARY, (DIST / LIBRARY).read_bytes(), "beta")
    app = App(new_machine(), app_channel="beta")
    app.machine.set_registry(*LISTED_VERSION, "1-1")
    app.start()
    wait_until(lambda: app.machine.registry(*LISTED_VERSION) == operator.BUILD, "a check in vain", 120, interval=2)

    newer = successor(LIBRARY, KEYS / "staging")
    builds.publish_library(NEXT_LIBRARY, newer, "beta", note="kept")
    wait_until(lambda: f"[beta] ({NEXT_BUILD}," in app.log, "the new build", timeout=120)
    assert "Shutdown with 1 =====" in app.log and app.process.running
    stated = json.loads((app.data / "appdata.json").read_text())
    assert stated == {"so_name": NEXT_LIBRARY, "hash": sha256(newer), "note": "kept"}
    wait_until(lambda: binaries(app.data) == {NEXT_LIBRARY: sha256(newer)}, "the old library to go")
    assert not [path for path in builds.requests if "/service/" in path], "this run is not elevated"


def test_a_start_takes_the_release_for_an_unknown_channel_and_sweeps_only_libraries(new_machine, builds, successor):
    app = App(new_machine(), app_channel="gone")
    for name in "stale.DLL", "notes.dll.txt", "user.bin":
        (app.data / name).write_text("kept or not")
    builds.publish_library(NEXT_LIBRARY, successor(LIBRARY))

    shutil.copy(KEYS / "devkey", app.data)
    assert app.start().quit() == 0
    assert not [path for path in builds.requests if "/appdata/" in path]

    (app.data / "devkey").write_text("a guess")
    app.start()
    assert f"({NEXT_BUILD}," in app.log
    assert [path.name for path in app.data.glob("*.[dD][lL][lL]*") if path.name != NEXT_LIBRARY] == ["notes.dll.txt"]
    assert (app.data / "user.bin").exists()


def test_what_publish_lays_out_is_what_the_updaters_take(new_machine, builds, successor, tmp_path):
    subprocess.run([sys.executable, CHECKOUT / "tools/publish.py", tmp_path / "site", "release"], check=True)
    served = builds.publish_tree(tmp_path / "site")
    assert "/channel/release/loader/windows/hash" in served

    # An installation of the next build goes back to the published one, as an operator's would.
    app = App(new_machine())
    service = Service(app.machine).start()
    (app.folder / "skel" / LIBRARY).unlink()
    (app.folder / "skel" / NEXT_LIBRARY).write_bytes(newer := successor(LIBRARY))
    (app.folder / "skel/appdata.json").write_text(json.dumps({"so_name": NEXT_LIBRARY, "hash": sha256(newer)}))
    assert app.launch().wait() == 0
    app.logged(f"({NEXT_BUILD},")
    app.logged("mservice.exe is up to date")
    app.logged("morvekd.exe is up to date")
    app.logged(f"({operator.BUILD},")
    assert binaries(app.data) == {LIBRARY: sha256((DIST / LIBRARY).read_bytes())} and service.is_in("RUNNING")


def test_a_bad_library_changes_nothing(new_machine, builds, successor, tmp_path):
    good = successor(LIBRARY)
    tampered = bytearray(good)
    tampered[len(good) // 2] ^= 1
    app = App(new_machine(), app_channel="halvorn3")

    for case, name, content, latest, fetched in [
        ("tampered", NEXT_LIBRARY, bytes(tampered), {}, True),
        ("other than stated", NEXT_LIBRARY, good, {"hash": "0" * 64}, True),
        ("unsigned", NEXT_LIBRARY, successor(LIBRARY, None), {}, True),
        ("a stranger's", NEXT_LIBRARY, successor(LIBRARY, stranger(tmp_path)), {}, True),
        ("not for the public", NEXT_LIBRARY, successor(LIBRARY, KEYS / "staging"), {}, True),
        ("over the running one", LIBRARY, good, {}, True),
        ("escaping", f"..\\{NEXT_LIBRARY}", good, {}, False),
        ("a stream", f"user.bin:{NEXT_LIBRARY}", good, {}, False),
        ("cut short", "cut.dll", good, {}, True),
    ]:
        path = builds.publish_library(name, content, **latest)
        builds.cut = {path} if case == "cut short" else set()
        builds.requests.clear()
        assert app.start().quit() == 0, case
        assert (path in builds.requests) == fetched, case
        assert binaries(app.data) == {LIBRARY: sha256((DIST / LIBRARY).read_bytes())}, case
        assert (app.data / "appdata.json").read_bytes() == (DIST / "skel/appdata.json").read_bytes(), case
    assert not binaries(app.data.parent)


def test_the_service_and_the_loader_are_swapped_and_the_service_runs_on(new_machine, builds, successor):
    app = App(new_machine())
    service = Service(app.machine).start()
    new_service, new_loader = successor("service/mservice.exe"), successor("loader/morvekd.exe")
    builds.publish_program("service", new_service)
    builds.publish_program("loader", new_loader)

    assert app.launch().wait() == 0
    app.logged("Service: 9, Loader: 12")
    app.logged("Service successfully updated")
    assert (app.folder / "mservice.exe").read_bytes() == new_service and service.is_in("RUNNING")
    wait_until((app.folder / "morvekd.exe.tmp").exists, "the new loader")

    service.stop().start()
    app.logged("Morvek Service gone away")
    app.logged("Morvek Service state repaired")

    # Only a service that has been told of the application brings it back after a crash.
    app.tool("crash")
    app.logged("mservice.exe is up to date")
    app.logged("morvekd.exe is up to date")
    assert (app.folder / "morvekd.exe").read_bytes() == new_loader


def test_bad_programs_are_dropped_and_quitting_in_a_swap_leaves_the_service_running(new_machine, builds, successor):
    app = App(new_machine())
    service = Service(app.machine).start()
    installed = binaries(app.folder)

    def run():
        app.process = app.launch("app_silent=0", "SERVICE_LAUNCHED_V9", hooks=["local_system"])
        app.window()

    builds.publish_program("service", successor("service/mservice.exe", KEYS / "staging"))
    builds.files[builds.publish_program("loader", successor("loader/morvekd.exe"))] += b"more"
    run()
    app.logged("Signature check failed on mservice.exe.tmp")
    app.logged("New morvekd.exe hash mismatch")
    assert app.quit() == 0 and binaries(app.folder) == installed

    # The swap waits, with the service stopped, for as long as another process has the old file open.
    holder = app.machine.start(program("system/desktop_probe"), "hold", PROGRAM)
    holder.expect("holding")
    builds.publish_program("service", successor("service/mservice.exe"))
    run()
    wait_until(lambda: service.is_in("STOPPED"), "the swap to begin")
    app.tool("log-off")
    wait_until(lambda: not app.machine.windows("Morvek"), "the application to be on its way out")
    holder.wait()
    assert app.process.wait() == 0 and service.is_in("RUNNING")
