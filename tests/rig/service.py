"""The service of an installed program, under Wine's service manager, among the stand-ins of standins/logon/."""

import shutil

from rig.paths import STANDINS
from rig.wait import wait_until

NAME = "Morvek"
PROGRAM = r"C:\Program Files\Morvek\mservice.exe"


class Service:
    """Registers the service as docs/operating.md says, on a machine where a user is signed in at the console."""

    def __init__(self, machine):
        self.machine = machine
        self.folder = machine.drive_c / "logon"
        self.folder.mkdir()
        shutil.copy(STANDINS / "local_system.dll", self.folder)
        machine.install("sas")
        machine.set_registry(r"HKLM\Software\Wine\DllOverrides", "sas", "native")
        machine.set_registry(r"HKCU\Software\Wine\DllOverrides", "sas", "native")
        self.winlogon = machine.start(STANDINS / "winlogon.exe")
        self.winlogon.expect("ready")
        machine.run("sc", "create", NAME, "binPath=", f'"{PROGRAM}"', "start=", "auto")

    def is_in(self, state):
        return state in self.machine.run("sc", "query", NAME)

    def order(self, command, state):
        self.machine.start("sc", command, NAME).wait()
        wait_until(lambda: self.is_in(state), f"the service to be {state}")
        return self

    def start(self):
        return self.order("start", "RUNNING")

    def stop(self):
        return self.order("stop", "STOPPED")

    def set_sessions(self, console=1, user=1, signed_in=True):
        (self.folder / "sessions.new").write_text(f"{console} {user} {int(signed_in)}")
        (self.folder / "sessions.new").replace(self.folder / "sessions")

    def journal(self, kind):
        """What the stand-ins saw, as dictionaries: "launch", "sas" or "event"."""
        file = self.folder / "journal"
        lines = [line.split("\t") for line in file.read_text().split("\n")[:-1]] if file.exists() else []
        return [dict(field.split("=", 1) for field in fields) for name, *fields in lines if name == kind]

    def await_entry(self, kind, number=1):
        return wait_until(lambda: self.journal(kind)[number - 1 :], f"{kind} number {number}")[0]
