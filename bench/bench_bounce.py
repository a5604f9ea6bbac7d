"""The light that bounces between surfaces: X1 Mini and X2 Pro (as an X1) captures with it against the
same captures without it (zemb_virtual.set_bounce), on the built-in scene, a V-groove and a bin."""
import pathlib

import numpy as np
import PyZemb
import zemb_virtual as zv

from bench_x1 import open_x1
from goals import Goal, measures
from timing import SETTLE, best_interleaved

X1_MINI, X2_PRO = "ZX1M2103A017", "ZX2P2011B042"
EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"
SCENES = {"built-in scene": None, "groove": EXAMPLES / "groove.json", "bin": EXAMPLES / "bin.json"}
GOALS = {(serial, scene): Goal(f"{name} capture of the {scene}, with the bounce / without", at_most=limit)
         for serial, name in ((X1_MINI, "X1 Mini"), (X2_PRO, "X2 Pro as an X1"))
         for scene, limit in (("built-in scene", 1.15), ("groove", 2.0), ("bin", 2.0))}


@measures(*GOALS.values())
def bounce_against_none():
    """Each scene's capture with the bounce and without, taking turns."""
    PyZemb.SystemInit()
    options = PyZemb.X1_CaptureOptions()
    try:
        for serial in (X1_MINI, X2_PRO):
            camera = open_x1(serial)

            def capture():
                assert camera.Capture(options), PyZemb.GetLastErrorMessage()
                np.asarray(camera.GetPointMap())
            for scene, path in SCENES.items():
                zv.load_scene(path)
                capture()
                with_bounce, without = best_interleaved(
                    [capture, capture], repeat=5, settle=SETTLE,
                    setups=[lambda: zv.set_bounce(True), lambda: zv.set_bounce(False)])
                goal = GOALS[serial, scene]
                print(f"{goal.name.split(' capture')[0]} capture of the {scene}: {with_bounce * 1e3:.1f} ms with the "
                      f"bounce, {without * 1e3:.1f} ms without, ratio {goal.record(with_bounce / without)}")
            PyZemb.X1.Destroy(camera)
    finally:
        zv.set_bounce(True)
        zv.load_scene(None)
        PyZemb.SystemShutdown()


BENCHMARKS = [bounce_against_none]
