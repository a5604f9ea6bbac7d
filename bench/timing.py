"""Shared timing helpers of the benchmarks: contenders and their baselines are timed taking turns."""
import time


def best_interleaved(functions, repeat=7, number=1, setups=None):
    """The fastest turn of each function, the functions taking turns, so that a change of load during
    the measurement reaches all of them alike; seconds per call, in the order given. A turn is `number`
    calls in a row (many, for calls far shorter than the clock's resolution); `setups[i]`, when given,
    runs untimed before each turn of `functions[i]`."""
    best = [float("inf")] * len(functions)
    for _ in range(repeat):
        for index, function in enumerate(functions):
            if setups and setups[index]:
                setups[index]()
            started = time.perf_counter()
            for _ in range(number):
                function()
            best[index] = min(best[index], (time.perf_counter() - started) / number)
    return best

