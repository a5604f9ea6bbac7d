"""Shared timing helper of the benchmarks."""
import os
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


def best_new_file_writes(writes, repeat=7):
    """`writes` maps a name to (path, write): the fastest run of each write, in seconds, by name. The
    writes take turns in each round, so that all of them meet the machine in the same state, and each
    writes a new file (the last one is removed first, untimed), so none pays for replacing it."""
    best = dict.fromkeys(writes, float("inf"))
    for _ in range(repeat):
        for name, (path, write) in writes.items():
            if os.path.exists(path):
                os.unlink(path)
            start = time.perf_counter()
            write()
            best[name] = min(best[name], time.perf_counter() - start)
    return best
