"""Benchmarks of PyZemb, each printed as a ratio against a baseline measured in the same run."""
import sys
import timeit

import PyZemb
import zemb_bench_baseline


def best_per_call(function, number=200_000, repeat=7):
    return min(timeit.repeat(function, number=number, repeat=repeat)) / number


def call_overhead():
    """A trivial binding against a bare pybind11 function that also releases the interpreter lock."""
    binding = best_per_call(PyZemb.GetLastError)
    baseline = best_per_call(zemb_bench_baseline.noop)
    print(f"call overhead: GetLastError {binding * 1e9:.0f} ns, bare pybind11 call {baseline * 1e9:.0f} ns, "
          f"ratio {binding / baseline:.2f}")


BENCHMARKS = [call_overhead]

if __name__ == "__main__":
    chosen = sys.argv[1:]
    for bench in BENCHMARKS:
        if not chosen or bench.__name__ in chosen:
            bench()
