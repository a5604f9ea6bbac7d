"""Each capture mode's capture of the built-in scene against the same bare cast of the camera's primary
rays as the Normal capture's goal: a mode's pictures are its own, so its cost is too. Printed, no goal:
the goals hold for Normal (bench_x1.py, bench_x2.py)."""
import numpy as np

import PyZemb

from bench_x1 import open_x1
from primary_rays import x1_rays
from timing import SETTLE, best_interleaved

X1_MINI, X2_PRO = "ZX1M2103A017", "ZX2P2011B042"
MODES = ["Fast", "Normal", "Ultra", "Robust", "AntiInterReflection"]


def _capture(camera, options):
    def run():
        assert camera.Capture(options), PyZemb.GetLastErrorMessage()
        np.asarray(camera.GetPointMap())
    return run


def capture_modes():
    """Every mode a device offers, captured as an X1 (the X2 Pro's left camera and projector), each against
    the bare cast of that camera's primary rays, taking turns."""
    PyZemb.SystemInit()
    for serial in (X1_MINI, X2_PRO):
        camera = open_x1(serial)
        offered = int(PyZemb.SystemFindDevice(serial).GetDeviceInfo()[1].support_capture_mode)
        runs, names = [], []
        for name in MODES:
            mode = getattr(PyZemb.CaptureMode, "CaptureMode_" + name)
            if not offered & int(mode):
                continue
            options = PyZemb.X1_CaptureOptions()
            options.capture_mode = mode
            runs.append(_capture(camera, options))
            names.append(name)
        for run in runs:
            run()  # warm: each mode's work memory exists before it is timed
        cast = x1_rays(camera, serial)
        cast.check()
        times = best_interleaved(runs + [cast], repeat=5, settle=SETTLE)
        floor = times[-1]
        for name, seconds in zip(names, times):
            print(f"{serial} as an X1, {name}: capture {seconds * 1e3:.1f} ms, {seconds / floor:.2f}x the bare cast "
                  f"of its primary rays ({floor * 1e3:.2f} ms)")
        PyZemb.X1.Destroy(camera)
    PyZemb.SystemShutdown()


BENCHMARKS = [capture_modes]
