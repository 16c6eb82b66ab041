"""Failures that end the process, and the crash hook."""

import pytest

from rig.paths import program


@pytest.mark.parametrize(
    "ending, line",
    [
        ("alloc", "TSQ_Alloc: 'calloc' failed with errno 12"),
        ("realloc", "TSQ_Realloc: 'realloc' failed with errno 12"),
        ("ring", "tsq_tlocal: Thread local storage heap overflow"),
        ("random", "TSQ_GetRandomBytes: 'BCryptGenRandom' failed with error 0xC000000D"),
    ],
)
def test_a_fatal_failure_is_logged_and_exits_with_1(machine, ending, line):
    process = machine.start(program("platform/ending_probe"), ending)
    assert process.wait() == 1
    assert line in process.lines


@pytest.mark.parametrize("ending, kind", [("terminate", "requested"), ("abort", "crash"), ("exception", "crash")])
def test_the_crash_hook_runs_once_and_the_process_still_ends(machine, ending, kind):
    process = machine.start(program("platform/ending_probe"), ending, env={"WINEDLLOVERRIDES": "winedbg.exe=d"})
    assert process.wait() != 0
    assert [line for line in process.lines if line.startswith("hook")] == [f"hook: {kind}"]
