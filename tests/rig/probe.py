"""A probe that takes one command to a line and answers each with "=" and numbers."""

from pathlib import Path

from rig.paths import program, windows_path


class Probe:
    def __init__(self, machine, name, *arguments, **options):
        self.process = machine.start(program(name), *arguments, **options)

    def answer(self):
        return [int(word) for word in self.process.expect(r"^=(.*)")[1].split()]

    def ask(self, *words):
        self.process.send(" ".join(windows_path(word) if isinstance(word, Path) else str(word) for word in words))
        return self.answer()
