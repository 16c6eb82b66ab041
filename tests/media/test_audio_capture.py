"""Sound played on a machine's sound server comes out of the capture back ends."""

import re
import shutil
import socket
import subprocess

import pytest

from rig.media import pitch, play_tone
from rig.paths import program
from rig.probe import Probe
from rig.wait import wait_until

NAME = "media/audio_probe"
ENDPOINT_LOOPBACK, PROCESS_LOOPBACK, MICROPHONE = range(3)
START_FAILED = -9000


def pactl(machine, *arguments):
    subprocess.run(["pactl", *arguments], env=machine.env, check=True, stdout=subprocess.DEVNULL)


def endpoints(machine, limit=30, capture=0):
    return [line.split("|") for line in machine.run(program(NAME), "endpoints", limit, capture).splitlines()]


def start(machine, *arguments, **options):
    probe = Probe(machine, NAME, *arguments, **options)
    assert probe.answer() == [0]
    return probe


def hears(probe, folder, hz, channels=2):
    def heard():
        assert probe.ask("record", folder / "heard.raw") == [0]
        return pitch((folder / "heard.raw").read_bytes(), channels) == hz

    return wait_until(heard, f"a tone of {hz} Hz")


@pytest.fixture
def two_devices(new_machine):
    """440 Hz on the default device, 1,000 Hz on the one called "others"."""
    machine = new_machine(window_manager=False)
    pactl(machine, "load-module", "module-null-sink", "sink_name=others", "sink_properties=device.description=others")
    pactl(machine, "set-default-sink", "speakers")
    play_tone(machine, 440)
    play_tone(machine, 1000, "others")
    return machine


def test_loopback_takes_the_listed_device_or_else_the_default(two_devices, tmp_path):
    listed = endpoints(two_devices)
    assert listed[0] == ["-1", "Default (Automatic Selection)", ""]
    assert [len(endpoints(two_devices, limit)) for limit in (0, 1, 2)] == [0, 1, 2]

    others = next(identifier for _, name, identifier in listed if "others" in name)
    for identifier, hz in (others, 1000), ("", 440), ("gone", 440):
        assert hears(start(two_devices, ENDPOINT_LOOPBACK, identifier), tmp_path, hz)


def test_the_microphone_is_mono(machine, tmp_path):
    play_tone(machine, 600)  # A machine records from its own speakers.
    assert hears(start(machine, MICROPHONE), tmp_path, 600, channels=1)


@pytest.mark.parametrize("kind", [ENDPOINT_LOOPBACK, PROCESS_LOOPBACK, MICROPHONE])
def test_nothing_starts_without_a_device(machine, kind):
    probe = Probe(machine, NAME, kind, env={"PULSE_SERVER": "unix:/nowhere"})
    assert probe.answer() == [START_FAILED]
    assert probe.process.wait() == 0


@pytest.mark.parametrize(
    "asked, env, switched", [(0, {}, []), (1, {}, ["muted", "unmuted"]), (1, {"RIG_MUTED": "1"}, [])]
)
def test_muting_lasts_from_start_to_stop_and_leaves_the_users_own_alone(machine, asked, env, switched):
    probe = start(machine, ENDPOINT_LOOPBACK, "", asked, hooks=["endpoint_mute"], env=env)
    assert re.findall(r"speakers: (\w+)", probe.process.output) == switched[:1]
    probe.ask("stop")
    assert re.findall(r"speakers: (\w+)", probe.process.output) == switched


def test_the_companions_datagrams_are_voice_activity(machine):
    probe = start(machine, ENDPOINT_LOOPBACK)
    with socket.socket(type=socket.SOCK_DGRAM) as companion:
        for quiet in b"", b"\xff", bytes(960):
            companion.sendto(quiet, ("127.0.0.1", 40400))
        assert probe.ask("voice") == [0]

        companion.sendto(bytes(958) + b"\x01\x00", ("127.0.0.1", 40400))
        wait_until(lambda: probe.ask("voice") == [1])
        assert probe.ask("voice") == [0]


def test_a_program_is_left_out_for_as_long_as_it_runs(two_devices, tmp_path):
    chat = shutil.copy(program(NAME), tmp_path / "chat.exe")
    stalls_once = dict(hooks=["process_loopback"], env={"RIG_LOOPBACK_STALLS": "1"})
    probe = start(two_devices, PROCESS_LOOPBACK, "", 0, "chat.exe", **stalls_once)

    for _ in range(2):
        assert hears(probe, tmp_path, 440)
        running = two_devices.start(chat, "wait")
        process_id = running.expect(r"process (\d+)")[1]
        assert hears(probe, tmp_path, 1000)
        assert f"process loopback without {process_id}" in probe.process.lines
        assert running.wait() == 0

    assert probe.process.output.count("Loopback not ready.") == 1
    assert probe.process.wait() == 0


def test_a_system_without_process_loopback_is_never_asked_for_it(two_devices, tmp_path):
    chat = shutil.copy(program(NAME), tmp_path / "chat.exe")
    windows_10 = dict(hooks=["process_loopback"], env={"RIG_WINDOWS_BUILD": "19045"})
    probe = start(two_devices, PROCESS_LOOPBACK, "", 0, "chat.exe", **windows_10)
    running = two_devices.start(chat, "wait")
    running.expect(r"process (\d+)")

    for _ in range(3):
        assert hears(probe, tmp_path, 440)
    lines = probe.process.output
    assert lines.count("Windows build 19045 has no process loopback, so chat.exe is heard too") == 1
    assert "process loopback refused" not in lines
    assert running.wait() == 0
    assert probe.process.wait() == 0
