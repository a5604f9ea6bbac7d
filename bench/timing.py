"""Shared timing helper of the benchmarks."""
import time
import timeit


def best_per_call(function, number=1000, repeat=7, setup=None):
    """The fastest of `repeat` runs, in seconds per call; `setup` (untimed) runs before each run."""
    return min(timeit.repeat(function, setup=setup or "pass", number=number, repeat=repeat)) / number


def best_interleaved(functions, repeat=7):
    """The fastest single call of each function, the functions taking turns, so that a change of load
    during the measurement reaches all of them alike; seconds, in the order given."""
    best = [float("inf")] * len(functions)
    for _ in range(repeat):
        for index, function in enumerate(functions):
            started = time.perf_counter()
            function()
            best[index] = min(best[index], time.perf_counter() - started)
    return best
