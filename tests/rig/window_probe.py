"""Drives tests/platform/window_probe.cpp."""

from rig.paths import program
from rig.wait import wait_until


class WindowProbe:
    def __init__(self, machine, **options):
        """`options` go to machine.start: hooks and env."""
        self.process = machine.start(program("platform/window_probe"), **options)
        self.expect = self.process.expect
        self.wait_for("active", "1")

    def __call__(self, *command):
        """Has a command carried out, and returns its result."""
        self.process.send(" ".join(map(str, command)))
        return self.expect("^= (.*)")[1]

    def wait_for(self, query, result):
        wait_until(lambda: self(query) == result, f"{query} to give {result}")

    def events(self, *kinds):
        return [line for line in self.process.lines if line.split(" ")[0] in kinds]
