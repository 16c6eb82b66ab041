"""The bench's one table. Its entries are rows, and plain texts as headings."""

from dataclasses import dataclass


@dataclass
class Aim:
    """Bounds for a figure, or with `ratio` for the figure over its reference."""

    least: float = None
    most: float = None
    ratio: bool = False

    def verdict(self, row):
        value = row.ratio if self.ratio else row.figure
        sign, bound, met = (
            ("≥", self.least, value >= self.least) if self.least else ("≤", self.most, value <= self.most)
        )
        return f"{sign} {bound:g}{'×' if self.ratio else ''}: {'met' if met else 'MISSED'}"


@dataclass
class Row:
    title: str
    figure: float
    reference: float = None
    aim: Aim = None
    compared: bool = True  # Without, the second column is another figure of the same thing.

    @property
    def ratio(self):
        return self.figure / self.reference if self.compared and self.reference and self.figure is not None else None


def _cell(value):
    return f"{'' if value is None else format(value, '.2f' if value < 10 else '.1f'):>10}"


def print_table(entries):
    print(f"\n{'':62}{'Morvek':>10}{'reference':>10}{'ratio':>10}  aim")
    for entry in entries:
        if isinstance(entry, Row):
            cells = "".join(map(_cell, (entry.figure, entry.reference, entry.ratio)))
            entry = f"  {entry.title:60}{cells}  {entry.aim.verdict(entry) if entry.aim else ''}"
        print(entry.rstrip(), flush=True)
