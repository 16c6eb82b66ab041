"""The rig's wait, on a made-up clock: when it gives up on a condition that is slow to check."""

import pytest

from rig import wait


class Clock:
    """Moves only when slept on; `looks` are the moments at which the condition was called."""

    def __init__(self):
        self.now = 0.0
        self.looks = []

    def monotonic(self):
        return self.now

    def sleep(self, seconds):
        self.now += seconds


@pytest.fixture
def clock(monkeypatch):
    clock = Clock()
    monkeypatch.setattr(wait, "time", clock)
    return clock


@pytest.mark.parametrize(
    "look, shown_at, last_look",
    # Each look takes `look` seconds and sees what was there when it began; the text comes at `shown_at`, or never.
    # A look of 70 s is a reading of the screen on a loaded machine.
    [
        (70, 10, 70.05),
        (70, None, 70.05),
        (1, 30, 29 * 1.05),
        (1, None, 58 * 1.05),
    ],
)
def test_a_wait_gives_up_only_after_a_look_begun_past_its_limit(clock, look, shown_at, last_look):
    def condition():
        clock.looks.append(clock.now)
        seen = shown_at is not None and clock.now >= shown_at
        clock.sleep(look)
        return seen

    if shown_at is None:
        with pytest.raises(TimeoutError, match="waited 60 s for the text"):
            wait.wait_until(condition, "the text", timeout=60)
    else:
        assert wait.wait_until(condition, "the text", timeout=60)
    assert clock.looks[-1] == pytest.approx(last_look)
