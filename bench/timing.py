"""Shared timing helpers of the benchmarks: contenders and their baselines are timed taking turns; the
memset that several take as their baseline."""
import ctypes
import time

import numpy

# The byte every memset baseline writes: not zero, which some machines write twice as fast as any other
# (95 against 43 GB/s measured on one), so that every memset ratio stands on the same ground.
MEMSET_BYTE = 1
# Long enough for the renderer's helpers, and the bare cast's, to stop spinning after a call (3 ms).
SETTLE = 0.01


def best_interleaved(functions, repeat=7, number=1, setups=None, settle=0.0):
    """The fastest turn of each function, the functions taking turns, so that a change of load during
    the measurement reaches all of them alike; seconds per call, in the order given. A turn is `number`
    calls in a row (many, for calls far shorter than the clock's resolution); `setups[i]`, when given,
    runs untimed before each turn of `functions[i]`. `settle` seconds pass untimed before each turn: for
    contenders whose worker threads keep spinning for a while after a call (the renderer's, and the bare
    cast's, 3 ms), so that none takes the cores of the next, and each turn starts from resting workers."""
    best = [float("inf")] * len(functions)
    for _ in range(repeat):
        for index, function in enumerate(functions):
            if setups and setups[index]:
                setups[index]()
            if settle:
                time.sleep(settle)
            started = time.perf_counter()
            for _ in range(number):
                function()
            best[index] = min(best[index], (time.perf_counter() - started) / number)
    return best



def memset_of(nbytes):
    """A call that sets `nbytes` bytes of a block of its own to MEMSET_BYTE."""
    block = numpy.empty(nbytes, dtype=numpy.uint8)
    return lambda: ctypes.memset(block.ctypes.data, MEMSET_BYTE, nbytes)  # the closure keeps the block alive


def rate(nbytes, seconds):
    """A memset's speed as its line prints it: "43 GB/s"."""
    return f"{nbytes / seconds / 1e9:.0f} GB/s"
