"""What log.txt holds after a failure that ends the process."""

from rig.paths import program, windows_path


def test_a_fatal_line_reaches_the_file_behind_those_before_it(machine, tmp_path):
    assert machine.start(program("core/fatal_probe"), windows_path(tmp_path)).wait() == 1
    lines = (tmp_path / "log.txt").read_text().splitlines()
    assert [line.split("] ")[1] for line in lines] == ["still well", "main: last words"]
