import numpy as np

from rig.machine import SPEAKERS
from rig.paths import program
from rig.wait import wait_until

RATE = 48000
WINDOW = RATE // 4


def test_a_tone_reaches_the_sound_server_unchanged(machine, tmp_path):
    recording = tmp_path / "recording.pcm"
    recording.touch()
    options = ["--raw", "--format=s16le", f"--rate={RATE}", "--channels=2", "--latency-msec=50"]
    machine.start_native("parec", f"--device={SPEAKERS}.monitor", *options, recording)
    machine.start(program("platform/audio_probe"))

    def heard():
        frames = np.fromfile(recording, "<i2", recording.stat().st_size // 4 * 2).reshape(-1, 2)[-WINDOW:]
        if len(frames) < WINDOW:
            return False
        amplitudes = np.abs(np.fft.rfft(frames, axis=0)) * 2 / WINDOW
        wanted = np.zeros_like(amplitudes)
        wanted[440 * WINDOW // RATE, 0] = wanted[1000 * WINDOW // RATE, 1] = 10000
        return np.abs(amplitudes - wanted).max() < 100

    wait_until(heard, "a clean tone on each channel")
