"""The desktop-duplication back end, against the stand-in that serves the X screen."""

import pytest

from rig import duplication
from rig.duplication import Duplication
from rig.probe import Probe
from rig.wait import wait_until

NAME = "host/capture/video_probe"
CAPTURE_FAILED, OUTPUT_REFUSED, NO_OUTPUT, NO_DUPLICATION = -14003, -14005, -22008, -22010
BGRA, RGBA10 = 9, 11
HIDDEN, BLANK = 0x200, 0x400


@pytest.fixture
def desktop(tmp_path):
    return Duplication(tmp_path)


@pytest.fixture
def probe(machine, desktop):
    return Probe(machine, NAME, hooks=["duplication"], env=desktop.env)


def next_pointer(probe):
    """Flags, size, width, height and hot spot of the next pointer update."""

    def updated():
        status, _, _, pointer_updated, *pointer = probe.ask("pace")
        assert status == 0
        return pointer_updated and pointer

    return wait_until(updated, "a pointer update", interval=0)


def test_frames_have_the_outputs_size_rotation_and_best_format(probe, desktop):
    desktop.outputs, desktop.rotation = 2, 4
    for desktop.without_formats, ten_bit, expected in (0, 0, BGRA), (0, 1, RGBA10), (1, 1, BGRA):
        assert probe.ask("start", 1, ten_bit) == [0]
        assert probe.ask("frame") == [0, 640, 720, expected]
    wait_until(lambda: probe.ask("pace")[1:3] == [1, 4], interval=0)

    assert [line[-19:] for line in probe.process.lines if "dxgi" in line][1:] == [
        f"{'dxgi':13} = 1.{n}" for n in (5, 2)
    ]
    probe.ask("stop")
    assert desktop.opened == desktop.closed == 3


def test_each_refusal_has_its_code(probe, desktop):
    for desktop.refusal, status in [
        (duplication.E_INVALIDARG, OUTPUT_REFUSED),
        (duplication.E_ACCESSDENIED, CAPTURE_FAILED),
        (duplication.DXGI_ERROR_SESSION_DISCONNECTED, NO_DUPLICATION),
    ]:
        assert probe.ask("start", 0, 0) == [status]
        assert not any(probe.ask("pace"))
    assert probe.ask("start", 7, 0) == [NO_OUTPUT]
    assert "DUPLICATE: E_ACCESSDENIED" in probe.process.output


def test_lost_access_is_reported_and_a_new_start_recovers(probe, desktop):
    for _ in range(2):
        assert probe.ask("start", 0, 0) == [0]
        assert probe.ask("frame")[0] == 0
        desktop.lose_access()
        assert probe.ask("pace") == [CAPTURE_FAILED] + [0] * 9
    assert "FRAME: DXGI_ERROR_ACCESS_LOST" in probe.process.output


def test_a_new_start_keeps_the_graphics_devices_and_the_helper_until_a_frame_is_lost(probe, desktop):
    def start():
        """The graphics devices and swap chains made for a start, once its frames come and its helper presents."""
        assert probe.ask("start", 0, 0) == [0]
        assert probe.ask("frame")[0] == 0
        presents = desktop.presents
        probe.ask("full_fps", 1)
        wait_until(lambda: desktop.presents > presents, "the helper's presents")
        return desktop.devices, desktop.swap_chains

    # The capture's and its helper's devices, and the helper's swap chain.
    assert start() == (2, 1)
    probe.ask("stop")
    assert [start(), start()] == [(2, 1), (2, 1)]
    desktop.lose_access()
    assert probe.ask("pace")[0] == CAPTURE_FAILED
    assert start() == (4, 2)

    # A refused start keeps the devices, but the next helper presents on the desktop that has come up.
    desktop.refusal = duplication.E_ACCESSDENIED
    assert probe.ask("start", 0, 0) == [CAPTURE_FAILED]
    desktop.refusal = 0
    assert start() == (4, 3)


def test_a_helper_whose_present_fails_is_made_anew_by_the_next_start(probe, desktop):
    assert probe.ask("start", 0, 0) == [0]
    probe.ask("full_fps", 1)
    wait_until(lambda: desktop.presents > 0, "the helper's presents")
    desktop.present_refusal = duplication.DXGI_ERROR_DEVICE_REMOVED

    def started_anew():
        assert probe.ask("start", 0, 0) == [0]
        probe.ask("full_fps", 1)
        return desktop.swap_chains > 1

    wait_until(started_anew, "a helper with a swap chain of its own")
    desktop.present_refusal = 0
    presents = desktop.presents
    assert probe.ask("start", 0, 0) == [0]
    probe.ask("full_fps", 1)
    wait_until(lambda: desktop.presents > presents, "presents again")


def test_a_still_screen_gives_a_frame_for_each_time_out_or_at_full_rate(probe, desktop):
    probe.ask("start", 0, 0)
    for _ in range(6):
        assert probe.ask("frame")[0] == 0
    assert 0 < desktop.presents <= desktop.timeouts

    probe.ask("full_fps", 1)
    wait_until(lambda: desktop.presents > desktop.timeouts + 10, "presents that nobody waited for")


def test_at_the_secure_desktop_the_helpers_presents_are_composed_there(probe, desktop):
    """At the sign-in screen or an elevation prompt, only what is drawn on that desktop makes a new frame."""
    desktop.secure_desktop = 1
    assert probe.ask("start", 0, 0) == [0]
    presents = desktop.presents
    probe.ask("full_fps", 1)
    wait_until(lambda: desktop.presents > presents + 10, "presents on the secure desktop")
    probe.ask("stop")


def test_the_pointer_comes_with_its_shape_place_and_visibility(machine, probe, desktop, tmp_path):
    machine.xdotool("mousemove", 300, 200)
    probe.ask("start", 0, 0)
    assert next_pointer(probe) == [0, 4096, 32, 32, 0, 0]

    desktop.set_shape(duplication.COLOR, 1, 2, b"abcd....efgh....", hotspot=(0, 1))
    assert next_pointer(probe) == [0, 8, 1, 2, 0, 1]
    assert probe.ask("cursor", tmp_path / "cursor") == [300, 200]
    assert (tmp_path / "cursor").read_bytes()[:8] == b"abcdefgh"

    desktop.set_shape(duplication.MONOCHROME, 20, 64, b"\xff" * 128 + bytes(128))
    assert next_pointer(probe) == [BLANK, 3072, 24, 32, 0, 0]

    # Each is a little too large for the cursor buffer.
    for shape in (duplication.MONOCHROME, 512, 1024, bytes(65536)), (duplication.COLOR, 512, 512, bytes(1048576)):
        desktop.set_shape(*shape)
        assert next_pointer(probe) == [0] * 6

    desktop.pointer_hidden = True
    assert next_pointer(probe)[:2] == [HIDDEN, 0]


ACTIVE, CONNECTED, DISCONNECTED = 0, 1, 4
MOVED = ["connect 2 to 1", "lock"]


@pytest.mark.parametrize(
    "sessions, on_connect, actions",
    [
        (f"1 2 1  1 {CONNECTED} -  2 {DISCONNECTED} ann", 1, MOVED),
        (f"1 2 1  1 {CONNECTED} -  2 {ACTIVE} ann", 1, []),
        (f"1 2 1  1 {ACTIVE} ann  2 {ACTIVE} ann", 0, MOVED),
        (f"1 2 1  1 {ACTIVE} bob  2 {DISCONNECTED} ann", 0, []),
        (f"1 2 {2**32 - 1}  2 {DISCONNECTED} ann", 0, []),
        (
            f"0 1 1  0 {ACTIVE} -  1 {ACTIVE} ann  2 {ACTIVE} bob  3 {DISCONNECTED} cyd  4 {CONNECTED} -",
            1,
            ["disconnect 2"],
        ),
        (f"0 1 1  1 {ACTIVE} ann  2 {DISCONNECTED} bob", 0, []),
    ],
)
def test_the_console_session(machine, sessions, on_connect, actions):
    probe = Probe(machine, NAME, hooks=["terminal_services"], env={"RIG_SESSIONS": sessions})
    probe.ask("console", on_connect)
    assert [line.removeprefix("sessions: ") for line in probe.process.lines[:-1]] == actions
