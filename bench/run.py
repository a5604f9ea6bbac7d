"""Runs the benchmarks of bench/bench_*.py; each prints ratios against a baseline measured in the same run,
and the run ends with a table of every goal against what was measured (bench/goals.py).

`python bench/run.py [name ...]` runs only the benchmarks whose function names are given.
"""
import importlib
import os
import pathlib
import sys
import traceback

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import goals  # noqa: E402


def load_average():
    one, five, fifteen = os.getloadavg()
    return f"load average {one:.2f} {five:.2f} {fifteen:.2f} (1, 5, 15 min) on {os.cpu_count()} cores"


if __name__ == "__main__":
    chosen = sys.argv[1:]
    print(load_average())
    ran, failed = [], []
    for path in sorted(HERE.glob("bench_*.py")):
        for bench in importlib.import_module(path.stem).BENCHMARKS:
            if chosen and bench.__name__ not in chosen:
                continue
            ran.append(bench)
            try:
                bench()
            except Exception:  # one broken benchmark does not hide the others' figures
                failed.append(bench.__name__)
                traceback.print_exc()
    print()
    print(f"goals, {load_average()}:")
    print(goals.table(ran))
    if failed:
        print("failed: " + ", ".join(failed))
        sys.exit(1)
