"""Shared timing helper of the benchmarks."""
import timeit


def best_per_call(function, number=1000, repeat=7):
    """The fastest of `repeat` runs, in seconds per call."""
    return min(timeit.repeat(function, number=number, repeat=repeat)) / number
