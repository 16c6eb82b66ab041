"""The settings on disk and in the registry, over restarts and failures."""

import json
import subprocess
from contextlib import contextmanager

import pytest

from rig.paths import program, windows_path


@pytest.fixture
def run(machine, tmp_path):
    def run(*changes, command_line="#", on=machine):
        output = on.run(program("core/settings_probe"), windows_path(tmp_path), command_line, *changes)
        return json.loads(output.splitlines()[-1])

    return run


def saved(folder):
    notice, settings = json.loads((folder / "config.json").read_text())
    assert notice.startswith("See https://")
    return {key: member["value"] for key, member in settings.items()}


def write_settings(folder, **settings):
    (folder / "config.json").write_text(json.dumps(["", {key: {"value": value} for key, value in settings.items()}]))


@contextmanager
def full_disk(folder):
    """Keeps the folder's files, on a disk without a free byte."""
    files = {path: path.read_bytes() for path in folder.iterdir()}
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder], check=True)
    try:
        for path, content in files.items():
            path.write_bytes(content)
        subprocess.run(["dd", "if=/dev/zero", f"of={folder}/filler"], capture_output=True)
        yield
    finally:
        subprocess.run(["umount", "--lazy", folder], check=True)


def test_concurrent_saves_all_come_back_after_a_restart(run, tmp_path):
    changes = ["encoder_bitrate_2=25", 'host_name="Attic"\\1', "client_vsync=0", "app_flags=3", "client_poll=4"]
    assert run(*changes, command_line="app_silent=1")["saved"]
    assert saved(tmp_path) == dict(
        encoder_bitrate_2=25, host_name='"Attic"\\1', client_vsync=False, app_flags=3, client_poll=4
    )
    windows = json.loads((tmp_path / "window.json").read_text())
    assert windows == {str(n): dict(type=2, screen="left", x=-n, y=7, w=800, h=600) for n in range(len(changes))}

    expected = dict(encoder_bitrate=25, host_name='"Attic"\\1', app_silent=False, window_2="2 800x600 left -2,7")
    assert run().items() >= expected.items()


def test_config_txt_moves_into_config_json(run, tmp_path):
    write_settings(tmp_path, host_name="Dachstübchen", client_poll=2, network_protocol=9, app_debug="yes")
    (tmp_path / "config.txt").write_bytes(b"# mine\r\nclient_poll = 5\r\nencoder_fps_1 = 30\r\n")
    run()
    expected = dict(host_name="Dachstübchen", client_poll=5, encoder_fps_1=30)
    assert saved(tmp_path) == expected
    notice = (tmp_path / "config.txt").read_bytes()
    assert notice.startswith(b"# NOTICE") and notice.endswith(b"\r\n\r\n# Example:\r\n# encoder_bitrate = 10\r\n\r\n")

    run()
    assert saved(tmp_path) == expected
    assert not (tmp_path / "config.json.bak").exists()


def test_a_session_from_config_txt_serves_one_run_and_stays_in_no_file(run, tmp_path):
    (tmp_path / "config.txt").write_text("session_id = c0ffee")
    assert run("app_flags=1")["session_id"] == "c0ffee"
    assert not [path for path in tmp_path.iterdir() if b"c0ffee" in path.read_bytes()]


@pytest.mark.parametrize("content", ['["", {"host_name": {"value": "Attic"},}]', '{"host_name": {"value": "Attic"}}'])
def test_corrupt_file_is_kept_aside(run, tmp_path, content):
    (tmp_path / "config.json").write_text(content)
    assert run("client_poll=4", "app_flags=1")["host_name"] == ""
    assert saved(tmp_path) == dict(client_poll=4, app_flags=1)
    assert (tmp_path / "config.json.bak").read_text() == content


def test_failing_writes_leave_every_file_as_it_was(run, tmp_path):
    write_settings(tmp_path, host_name="Attic")
    (tmp_path / "config.txt").write_text("client_poll=5")
    (tmp_path / "window.json").write_text('{"1": {"x": 5}}')
    before = {path: path.read_bytes() for path in tmp_path.iterdir()}
    with full_disk(tmp_path):
        assert run("app_flags=1").items() >= dict(saved=False, host_name="Attic", client_poll=5).items()
        assert {path: path.read_bytes() for path in tmp_path.iterdir() if path.name != "filler"} == before


def test_unreadable_config_txt_is_left_alone(run, tmp_path):
    path = tmp_path / "config.txt"
    with path.open("wb") as file:
        file.write(b"client_poll=5\n")
        file.truncate(2**31)
    run()
    size = path.stat().st_size
    path.unlink()
    assert size == 2**31


def test_registry_overrides_command_line_overrides_file(run, new_machine, tmp_path):
    managed = new_machine(window_manager=False)
    managed.run("reg", "add", r"HKLM\SOFTWARE\Morvek", "/v", "Configuration", "/d", "client_poll=3", "/f")
    write_settings(tmp_path, client_poll=9, app_flags=9, app_run_level=9)
    settings = run(command_line="client_poll=2:app_flags=2", on=managed)
    assert settings.items() >= dict(client_poll=3, app_flags=2, app_run_level=9).items()
