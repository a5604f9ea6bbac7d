"""Runs the benchmarks of bench/bench_*.py; each prints ratios against a baseline measured in the same run.

`python bench/run.py [name ...]` runs only the benchmarks whose function names are given.
"""
import importlib
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

if __name__ == "__main__":
    chosen = sys.argv[1:]
    for path in sorted(HERE.glob("bench_*.py")):
        for bench in importlib.import_module(path.stem).BENCHMARKS:
            if not chosen or bench.__name__ in chosen:
                bench()
