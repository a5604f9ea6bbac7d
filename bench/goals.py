"""The goals of the benchmarks, and the table of them that run.py prints at the end of a run.

A benchmark declares its goals beside it and names them with `measures`, so that the table lists every
goal of the benchmarks that ran, measured or not:

    DETECTION = Goal("DetectCodedCircleMarker / memcpy of the image", at_most=20)

    @measures(DETECTION)
    def marker_detection():
        ...
        print(f"ratio {DETECTION.record(detect / memcpy)}")

`record` keeps the figure for the table and returns it with the goal, as the benchmark's own line shows it.
"""


class Goal:
    def __init__(self, name, at_most=None, at_least=None, unit="x"):
        if (at_most is None) == (at_least is None):
            raise ValueError(f"goal {name!r}: give exactly one of at_most and at_least")
        self.name = name
        self.at_most = at_most
        self.at_least = at_least
        self.unit = unit
        self.value = None

    @property
    def bound(self):
        return f"at most {self.at_most:g}{self.unit}" if self.at_most is not None else f"at least {self.at_least:g}{self.unit}"

    @property
    def met(self):
        if self.value is None:
            return None
        return self.value <= self.at_most if self.at_most is not None else self.value >= self.at_least

    def record(self, value):
        """Keeps `value` as this run's figure; returns it with the goal, e.g. "0.42x (goal at most 0.5x)"."""
        self.value = float(value)
        return f"{self.value:.2f}{self.unit} (goal {self.bound})"


def measures(*goals):
    """Declares the goals a benchmark function measures."""
    def declare(bench):
        bench.goals = goals
        return bench
    return declare


def table(benches):
    """The goals of `benches` against what was measured, one line each."""
    goals = [goal for bench in benches for goal in getattr(bench, "goals", ())]
    if not goals:
        return "no goals were measured"
    width = max(len(goal.name) for goal in goals)
    lines = [f"{'goal':<{width}}  {'measured':>10}  {'bound':<18}  met"]
    for goal in goals:
        measured = "not run" if goal.value is None else f"{goal.value:.2f}{goal.unit}"
        met = {None: "-", True: "yes", False: "NO"}[goal.met]
        lines.append(f"{goal.name:<{width}}  {measured:>10}  {goal.bound:<18}  {met}")
    return "\n".join(lines)
