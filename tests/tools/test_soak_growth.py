"""The soak's judgement of growth, on made-up rounds: a line fitted over every round but the first."""

import collections
import importlib.util
import itertools

import pytest

from rig.paths import CHECKOUT

_spec = importlib.util.spec_from_file_location("soak", CHECKOUT / "tools/soak.py")
soak = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(soak)

ROUNDS = 20
WOBBLE = itertools.cycle([0, 3, -2, 4, -3, 1, -4, 2])  # What is in flight when a round is counted.


def rounds(MB=lambda n: 300, threads=lambda n: 60, handles=lambda n: 185, count=ROUNDS):
    return [{"host MB": MB(n), "host threads": threads(n), "host handles": handles(n)} for n in range(count)]


def kinds(count=ROUNDS, grown=0):
    return [{"host": collections.Counter({"Event": 100 + grown * n})} for n in range(count)]


@pytest.mark.parametrize(
    "held, grown",
    [
        # Libraries load and caches fill in the first round, which is left out.
        (rounds(MB=lambda n: 250 if n == 0 else 300), []),
        # Counted in the middle of a frame or a connection, memory wobbles by megabytes without growing.
        (rounds(MB=lambda n: 300 + 6 * next(WOBBLE)), []),
        # A steady 0.6 MB a round is more than a client that connects every hour may keep for a week.
        (rounds(MB=lambda n: 300 + 0.6 * n), ["host MB grew by 0.60 a round, more than 0.5"]),
        # The medians of the early and late thirds of thirteen rounds lay 8 MB apart, well within what was allowed.
        (rounds(MB=lambda n: 277 + n, count=13), ["host MB grew by 1.00 a round, more than 0.5"]),
        # Threads and handles come and go while they are counted: threads in flight in late rounds are no trend,
        (rounds(threads=lambda n: 60 + 3 * (n in (14, 17, 18, 19)), handles=lambda n: 185 + next(WOBBLE)), []),
        # nor two handles that a cache opens once and keeps,
        (rounds(handles=lambda n: 185 + 2 * (n >= 5)), []),
        # but one thread that stays every fourth round is.
        (rounds(threads=lambda n: 60 + n // 4), ["host threads grew by 0.250 a round, 4.5 over the run"]),
    ],
)
def test_growth_is_the_slope_over_the_later_rounds(held, grown):
    assert list(soak.growth(held, kinds(len(held)))) == grown


def test_growing_handles_are_told_by_kind():
    held = rounds(handles=lambda n: 185 + n)
    assert list(soak.growth(held, kinds(grown=1))) == [
        "host handles grew by 1.000 a round, 18.0 over the run",
        f"  {ROUNDS - 2} more of kind Event",
    ]
