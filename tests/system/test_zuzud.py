"""zuzud.exe against the backend: what it sends, what it writes, and how it tells of failure."""

import pytest

from rig import operator
from rig.app import App
from rig.paths import DIST, windows_path
from rig.wait import wait_until

ERROR = "Zuzud Computer Error: "
SESSION = "5e" * 32


@pytest.fixture
def team(backend):
    return backend.add_team("acme")


def zuzud(machine, folder, *arguments):
    """Returns the exit code and what install.log gained."""
    process = machine.start(DIST / "zuzud.exe", *arguments, cwd=folder)
    code = process.wait()
    log = (folder / "install.log").read_bytes().decode()
    (folder / "install.log").unlink()
    assert not process.output and log.count("\n") == log.count("\r\n")
    return code, log.replace("\r\n", "\n")


def arguments(team, target, details=("", "0", "-1", "-1", "")):
    return operator.API_HOST, team.machine_key, team.id, *details, windows_path(target)


def test_the_application_starts_signed_in_as_the_registered_computer(new_machine, world, tmp_path):
    app, team = App(new_machine()), world.backend.add_team("acme")
    target = app.data / "user.bin"
    written = f"Zuzud Computer: Successfully wrote user.bin to '{windows_path(target)}'\n"
    assert zuzud(app.machine, tmp_path, *arguments(team, target)) == (0, written)

    app.start()
    host = wait_until(lambda: list(world.backend.hosts.values()), "the computer to come online")[0]
    assert host.session.user.team is team


def test_only_the_details_that_were_given_are_sent(machine, backend, team, tmp_path):
    for details, members in [
        (("", "abc", "0", "-1", ""), {"is_guest_access": False}),
        (
            ("-1", " 2x", "+17", "0", "zoë@example.test"),
            {
                "is_guest_access": True,
                "team_app_rule_id": "-1",
                "user_id": 17,
                "team_group_id": 0,
                "user_email": "zoë@example.test",
            },
        ),
    ]:
        assert zuzud(machine, tmp_path, *arguments(team, tmp_path / "user.bin", details))[0] == 0
        sent = backend.received[-1].json
        assert sent.pop("name") and sent == members


def test_a_reply_may_begin_with_a_byte_order_mark_and_blanks(machine, backend, team, tmp_path):
    target = tmp_path / "user.bin"
    backend.override(None, 201, b'\xef\xbb\xbf \r\n{"data": {"id": "%s"}}' % SESSION.encode())
    written = f"Zuzud Computer: Successfully wrote user.bin to '{windows_path(target)}'\n"
    assert zuzud(machine, tmp_path, *arguments(team, target)) == (0, written)


def test_every_failure_has_its_line_ends_with_1_and_keeps_the_old_session(machine, backend, team, tmp_path):
    target = tmp_path / "user.bin"
    target.write_text("old")
    code, log = zuzud(machine, tmp_path, *arguments(team, target)[:-1])
    assert code == 1 and log.startswith(f"{ERROR}Not enough arguments\n\nzuzud.exe\n\tapi_host\n")
    assert not backend.received

    nowhere = tmp_path / "missing/user.bin"
    failed = f"{ERROR}Failed to write user.bin to '{windows_path(nowhere)}'\n"
    assert zuzud(machine, tmp_path, *arguments(team, nowhere)) == (1, failed)

    for status, body, line in [
        (None, None, f"HTTP Request to '{operator.API_HOST}' failed"),
        (403, b"100% refused", "HTTP request failed with status 403\n\n100% refused"),
        (200, {"data": {"id": SESSION}}, 'HTTP request failed with status 200\n\n{"data": {"id": "%s"}}' % ("*" * 64)),
        (201, b"<html>", "JSON parsing error"),
        (201, {"Data": {"id": SESSION}}, "JSON parsing error: No 'data' property"),
        (201, {"data": {"id": 5}}, "JSON parsing error: No 'id' property"),
    ]:
        backend.override(None, status, body)
        assert zuzud(machine, tmp_path, *arguments(team, target)) == (1, f"{ERROR}{line}\n")
    assert target.read_text() == "old"
