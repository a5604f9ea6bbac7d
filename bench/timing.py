"""Shared timing helper of the benchmarks."""
import timeit


def best_per_call(function, number=1000, repeat=7, setup=None):
    """The fastest of `repeat` runs, in seconds per call; `setup` (untimed) runs before each run."""
    return min(timeit.repeat(function, setup=setup or "pass", number=number, repeat=repeat)) / number
