"""Fixtures for every area, and the bridge that runs GoogleTest programs as tests of this run."""

import re

import pytest

from rig import network
from rig.backend import Backend
from rig.builds import BuildServer
from rig.machine import Machine
from rig.paths import CHECKOUT, program
from rig.sdk import World

_machines = []


@pytest.fixture(scope="session", autouse=True)
def sealed_network():
    network.isolate()


@pytest.fixture(scope="session")
def _shared_machine(sealed_network):
    machine = Machine()
    _machines.append(machine)
    yield machine
    machine.close()


@pytest.fixture
def machine(_shared_machine, tmp_path):
    """A machine that other tests use before and after this one. To change one for good, take a new_machine()."""
    yield _shared_machine
    _shared_machine.end_processes()


@pytest.fixture
def new_machine(tmp_path):
    """Makes machines that belong to this test alone."""
    made = []

    def make(**options):
        made.append(Machine(**options))
        _machines.append(made[-1])
        return made[-1]

    yield make
    for machine in made:
        _machines.remove(machine)
        machine.close()


@pytest.fixture
def backend():
    """The operator's backend, without any account yet."""
    with Backend() as server:
        yield server


@pytest.fixture
def builds():
    """The build server, with nothing published yet."""
    with BuildServer() as server:
        yield server


@pytest.fixture
def world():
    """The backend, signaling and STUN, and the makers of SDK hosts and clients."""
    with World() as world:
        yield world


@pytest.hookimpl(wrapper=True)
def pytest_runtest_makereport(item):
    """A failure is shown with what the programs printed, and leaves a picture of each screen."""
    report = yield
    if report.failed and report.when == "call":
        for machine in (machine for machine in _machines if machine.processes):
            for process in machine.processes:
                report.sections.append((" ".join(process.command)[-100:], "\n".join(process.lines[-80:])))
            if folder := item.funcargs.get("tmp_path"):
                machine.screenshot().save(folder / f"screen{machine.display[1:]}.png")
    return report


class GoogleTestProgram(pytest.Module):
    """NAME_test.cpp: one run of its program, in an empty folder, with the stand-ins of a "// Hooks: a b" line."""

    def _getobj(self):
        return self

    def collect(self):
        executable = program(self.path.relative_to(CHECKOUT / "tests").with_suffix(""))
        hooks = " ".join(re.findall(r"^// Hooks: (.*)", self.path.read_text(), re.M)).split()

        def run(machine, tmp_path):
            process = machine.start(executable, "--gtest_brief=1", hooks=hooks, cwd=tmp_path)
            assert process.wait(timeout=240) == 0
            assert "[  PASSED  ]" in process.output

        yield pytest.Function.from_parent(self, name="all", callobj=run)


def pytest_collect_file(file_path, parent):
    if file_path.name.endswith("_test.cpp"):
        return GoogleTestProgram.from_parent(parent, path=file_path)
