"""mservice.exe with the real loader as its client. The library only runs errands (rig/standins/errands/)."""

import json
import re
import shutil
import time

import pytest

from rig.app import App
from rig.paths import DIST, KEYS, STANDINS, program, windows_path
from rig.service import Service
from rig.signing import sign
from rig.wait import wait_until

OK, NOT_OK, NO_REPLY = 10, 11, 12
TAKEN_OVER, RUN_HERE = 0, 4
ACCESS_VIOLATION = -0x3FFFFFFB  # 0xC0000005 as the signed number that the journal shows
FORCED_END = 1  # what taskkill /f and the task manager end a process with
UNSAID = 4  # the loader's failure that showed no box
LOADER = r'"C:\Program Files\Morvek\morvekd.exe"'
ROAMING = r"C:\users\root\AppData\Roaming"
ACCESS_DENIED = 5
STOP_PENDING, RUNNING = "3", "4"
ACCEPT_SHUTDOWN = 4
POLICY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System", "SoftwareSASGeneration"


@pytest.fixture
def app(new_machine):
    app = App(new_machine())
    sign(STANDINS / "errands.dll", app.folder / "skel/errands.dll")
    (app.folder / "skel/appdata.json").write_text(json.dumps({"so_name": "errands.dll", "hash": ""}))
    return app


@pytest.fixture
def service(app):
    return Service(app.machine)


def errand(app, *words):
    return app.launch(*words).wait()


def end(service, copy, code):
    (service.folder / f"exit-{copy['process']}").write_text(str(code))


def test_it_launches_in_the_askers_session_and_relaunches_after_7_but_not_after_0(app, service):
    service.set_sessions(console=1, user=3)
    service.start()
    assert errand(app, "start") == TAKEN_OVER
    first = service.await_entry("launch")
    assert (first["session"], first["command"]) == ("3", f"{LOADER} start SERVICE_LAUNCHED_V9")
    assert service.await_entry("staying")["appdata"] == ROAMING

    # A second copy is started, but it is the first that counts.
    assert errand(app, "start", "second") == TAKEN_OVER
    end(service, service.await_entry("launch", 2), 9)
    end(service, first, 7)
    again = service.await_entry("launch", 3)
    assert (again["session"], again["command"]) == (first["session"], first["command"])

    # One that ends with 0 while nobody is signed in comes back only at the logon screen, as the machine's.
    (app.folder / "setup.json").write_text('{"useProgramData": true}')
    app.machine.set_registry(r"HKLM\SOFTWARE\Morvek", "ZAZ_APPDATA", r"C:\ProgramData")
    service.set_sessions(console=2, user=2, signed_in=False)
    end(service, again, 0)
    hidden = service.await_entry("launch", 4)
    assert (hidden["session"], hidden["command"]) == ("2", f"{LOADER} app_silent=1 SERVICE_LAUNCHED_V9")
    assert service.journal("event") == [{"text": "Attempting to relaunch Morvek due to abnormal exit 7"}]

    # So it does when the machine starts.
    service.stop().start()
    assert service.await_entry("launch", 5)["command"] == hidden["command"]
    staying = service.await_entry("staying", 5)
    assert (staying["appdata"], staying["folder"]) == (r"C:\ProgramData", "C:\\ProgramData\\Morvek\\")


def test_the_loaders_own_failure_is_said_once_and_any_other_abnormal_end_brings_it_back(app, service):
    service.start()
    assert errand(app, "start") == TAKEN_OVER
    end(service, service.await_entry("launch"), 2)
    service.await_entry("event")
    assert errand(app, "start") == TAKEN_OVER
    # Each ends the copy launched last: two crashes, a code of no meaning, and an end from outside.
    codes = (ACCESS_VIOLATION, 3, 5)
    for number, code in enumerate(codes, start=2):
        end(service, service.await_entry("launch", number), code)
    app.machine.run("taskkill", "/f", "/pid", service.await_entry("launch", 5)["process"])
    service.await_entry("launch", 6)
    assert [event["text"] for event in service.journal("event")] == [
        "Not relaunching Morvek after exit 2: its loader found no library that it could load",
        *(f"Attempting to relaunch Morvek due to abnormal exit {code}" for code in (*codes, FORCED_END)),
    ]


def test_the_loaders_silent_failure_is_tried_again_after_growing_pauses_and_then_said(app, service):
    service.start()
    assert errand(app, "start") == TAKEN_OVER
    pauses = []
    for number in range(1, 5):
        end(service, service.await_entry("launch", number), UNSAID)
        ended = time.monotonic()
        if number < 4:
            service.await_entry("launch", number + 1)
            pauses.append(time.monotonic() - ended)
    service.await_entry("event", 4)
    # Nothing is launched sooner than the pause that the event gives.
    assert [pause >= least - 1 for pause, least in zip(pauses, (5, 10, 20))] == [True] * 3
    assert [event["text"] for event in service.journal("event")] == [
        *(
            f"Attempting to relaunch Morvek in {pause} s after exit 4: its loader could not read its library"
            for pause in (5, 10, 20)
        ),
        "Not relaunching Morvek after exit 4: its loader could not read its library 4 times",
    ]

    # A failure that passes, then the box, which only a start brings back from.
    assert errand(app, "start") == TAKEN_OVER
    end(service, service.await_entry("launch", 5), UNSAID)
    end(service, service.await_entry("launch", 6), 2)
    assert service.await_entry("event", 6)["text"].startswith("Not relaunching Morvek after exit 2")
    assert errand(app, "start") == TAKEN_OVER
    end(service, service.await_entry("launch", 7), UNSAID)
    assert service.await_entry("event", 7)["text"].startswith("Attempting to relaunch Morvek in 5 s")


def test_a_start_with_a_long_environment_is_taken_over_and_an_oversized_request_is_declined(app, service):
    service.start()
    tools = ";".join(rf"C:\Tools\{number:04}\bin" for number in range(1200))
    assert app.launch("start", env={"TOOLS_PATH": tools}).wait() == TAKEN_OVER
    assert service.await_entry("launch")["command"] == f"{LOADER} start SERVICE_LAUNCHED_V9"

    # Twice the most that is read, which the caller learns at once.
    assert errand(app, "send", "START|a|b|c|" + "e" * 1012, "1024") == NOT_OK
    assert len(service.journal("launch")) == 1


def test_update_is_taken_from_local_system_alone_and_a_new_loader_is_placed_only_when_it_is_ours(app, service):
    loader, pending = app.folder / "morvekd.exe", app.folder / "morvekd.exe.tmp"
    shutil.copy(STANDINS / "winlogon.exe", pending)
    service.start()

    # A user who runs the installed loader with code of their own in it is not watched, whatever they name.
    assert errand(app, "send", r"UPDATE|morvekd adopted|C:\Elsewhere") == NO_REPLY

    # The copy that runs as what the service starts is relaunched in its own session, with that session's folder.
    service.set_sessions(console=1, user=4)
    app.launch("stay", r"UPDATE|morvekd adopted|C:\Elsewhere", hooks=["local_system"])
    end(service, service.await_entry("staying"), 7)
    relaunched = service.await_entry("launch")
    assert (relaunched["session"], relaunched["command"]) == ("4", "morvekd adopted SERVICE_LAUNCHED_V9")
    assert service.await_entry("staying", 2)["appdata"] == ROAMING
    assert pending.exists() and loader.read_bytes() == (DIST / "morvekd.exe").read_bytes()

    # At the logon screen there is nobody's folder, only the machine's.
    (app.folder / "setup.json").write_text('{"useProgramData": true}')
    app.machine.set_registry(r"HKLM\SOFTWARE\Morvek", "ZAZ_APPDATA", r"C:\ProgramData")
    service.set_sessions(console=2, user=2, signed_in=False)
    app.launch("stay", r"UPDATE|morvekd at the logon screen|C:\Elsewhere", hooks=["local_system"])
    end(service, service.await_entry("staying", 3), 7)
    assert service.await_entry("launch", 2)["session"] == "2"
    assert service.await_entry("staying", 4)["appdata"] == r"C:\ProgramData"

    # Someone is signed in again, so that no copy that ends now is wanted back at the logon screen.
    service.set_sessions(console=1, user=1)
    (app.folder / "setup.json").unlink()
    for number in 1, 2:
        end(service, service.await_entry("launch", number), 0)
    pending.unlink()
    sign(DIST / "morvekd.exe", pending, KEYS / "staging")
    newer = pending.read_bytes()
    assert errand(app, "start") == TAKEN_OVER
    service.await_entry("staying", 5)
    assert not pending.exists() and loader.read_bytes() == newer


def test_sas_has_the_policy_for_just_that_long(app, service):
    service.start()
    assert errand(app, "send", "SAS") == OK
    assert app.machine.registry(*POLICY) is None

    app.machine.set_registry(*POLICY, 2)
    assert errand(app, "send", "|SAS|") == OK
    assert app.machine.registry(*POLICY) == "0x2"

    app.machine.set_registry(*POLICY, "unreadable")
    assert errand(app, "send", "SAS") == OK
    assert app.machine.registry(*POLICY) == "unreadable"
    assert service.journal("sas") == [{"as_user": "0", "policy": "1"}] * 2


def test_strangers_and_malformed_requests_get_nothing(app, service):
    squatter = app.launch("serve")
    squatting = service.await_entry("staying")
    service.order("start", "STOPPED")
    assert errand(app, "start") == RUN_HERE, "the squatter would never answer"
    end(service, squatting, 0)
    squatter.wait()

    service.start()
    assert errand(app, "serve") == NO_REPLY

    copy = shutil.copy(app.folder / "morvekd.exe", app.machine.drive_c)
    assert app.machine.start(r"C:\morvekd.exe", "start").wait() == RUN_HERE
    assert app.machine.start(r"C:\morvekd.exe", "send", "SAS").wait() == NO_REPLY

    # The right place with a broken signature.
    (app.folder / "morvekd.exe").write_bytes((DIST / "morvekd.exe").read_bytes().replace(b"DOS mode", b"DOS node"))
    assert errand(app, "send", "SAS") == NO_REPLY
    shutil.copy(copy, app.folder)

    for request in "SASS", "SAS|more", "UPDATE|one", "START|one|two":
        assert errand(app, "send", request) == NO_REPLY, request[:20]
    service.winlogon.kill()
    assert errand(app, "send", "START|a|b|c") == NOT_OK
    assert not service.journal("launch") and not service.journal("sas")

    assert errand(app, "send", "STOP") == NO_REPLY
    wait_until(lambda: service.is_in("STOPPED"), "the service to stop")


def test_as_local_system_the_loader_uses_no_folder_that_the_user_could_not_write(app, service):
    def launch(root):
        # Wine takes APPDATA from the registry for a program that is started from outside.
        command = rf"set APPDATA=C:\{root}&& {windows_path(STANDINS / 'preload.exe')} C:\morvekd.exe send SAS"
        return app.machine.start("cmd", "/c", command, env={"RIG_HOOKS": r"C:\logon\local_system.dll"})

    def refused(process):
        app.dismiss("File System Error - Skel")
        return process.wait() == 0

    shutil.copy(app.folder / "morvekd.exe", app.machine.drive_c)
    assert launch("Own").wait() == NO_REPLY
    assert (app.machine.drive_c / "Own/Morvek/errands.dll").exists()

    protected = app.machine.drive_c / "Protected/Morvek"
    assert refused(launch("Protected")) and not protected.exists()
    shutil.copytree(app.folder / "skel", protected)
    assert refused(launch("Protected"))

    service.set_sessions(signed_in=False)
    assert refused(launch("Own"))


def test_as_local_system_a_link_or_a_file_opens_as_the_signed_in_user(app, service):
    def opened(target):
        process = app.launch("open", target, hooks=["local_system", "shell"])
        assert process.wait() == 0, process.output
        return re.findall("^shell: (.*)", process.output, re.M)

    assert opened("https://morvek.test/help") == ["https://morvek.test/help"]
    log = r"C:\users\root\AppData\Roaming\Morvek\log.txt"
    assert opened(log) == [log]


def test_only_an_administrator_ends_the_application_for_good(app, service):
    def control(*hooks):
        return app.machine.start(program("system/desktop_probe"), "control", "Morvek", "200", hooks=hooks).wait()

    service.start()
    assert errand(app, "start") == TAKEN_OVER
    service.await_entry("staying")
    wait_until(lambda: (service.folder / "service-security").exists(), "the service to set its access list")
    assert control("standard_user") == ACCESS_DENIED
    assert "morvekd.exe" in app.machine.run("tasklist")
    assert control() == 0
    wait_until(lambda: "morvekd.exe" not in app.machine.run("tasklist"), "the application to end")


def test_the_service_manager_hears_that_a_slow_stop_gets_on_and_is_told_of_shutdowns(app, service):
    def reports(state):
        return [report for report in service.journal("status") if report["state"] == state]

    service.start()
    assert int(reports(RUNNING)[-1]["controls"]) & ACCEPT_SHUTDOWN

    # A pending loader waits for the installed one to fall out of use, and the stop waits for that.
    holder = app.machine.start(program("system/desktop_probe"), "hold", r"C:\Program Files\Morvek\morvekd.exe")
    holder.expect("holding")
    sign(DIST / "morvekd.exe", app.folder / "morvekd.exe.tmp", KEYS / "staging")
    assert errand(app, "start") == TAKEN_OVER
    service.stop()
    holder.wait()
    stopping = reports(STOP_PENDING)
    points = [int(report["check_point"]) for report in stopping]
    assert len(points) > 1 and points == sorted(set(points)), stopping
    assert all(int(report["wait_hint"]) > 0 for report in stopping), stopping
