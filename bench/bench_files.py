"""Point-map file writing against a raw write of the same bytes."""
import os
import tempfile

import numpy as np
import PyZemb

from goals import Goal, measures
from timing import best_interleaved

WIDTH, HEIGHT = 2048, 1536
REPEAT = 11
GOALS = {kind: Goal(f"binary {kind} of 2048x1536 points / raw write of the same bytes", at_most=1.4)
         for kind in ("PLY", "PCD")}


@measures(*GOALS.values())
def cloud_write():
    """Binary PLY and PCD files of 2048x1536 points (float32 x y z, as the files hold them) against numpy
    writing the same bytes from a ready float32 array, and against numpy converting the float64 points
    first. The four writes take turns in each round, so that all of them meet the machine in the same
    state; each writes a new file, so none pays for replacing the last one. Best of 11 rounds each. The
    goal is a ratio of at most 1.4 to the raw write."""
    point_map = PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsOnly, PyZemb.Size(WIDTH, HEIGHT))
    points = np.asarray(point_map)
    points[:] = np.random.default_rng(3).uniform(-1000.0, 1000.0, points.shape)
    same_bytes = points.astype(np.float32)
    with tempfile.TemporaryDirectory() as directory:
        def saver(kind):
            path = os.path.join(directory, "cloud." + kind.lower())

            def save():
                if not point_map.Save(path, PyZemb.PointMapUnitEnum.Millimeter, True):
                    raise RuntimeError(PyZemb.GetLastErrorMessage())
            return path, save

        raw = os.path.join(directory, "raw.bin")
        writes = {"raw": (raw, lambda: same_bytes.tofile(raw)),
                  "numpy": (raw, lambda: points.astype(np.float32).tofile(raw)),
                  "PLY": saver("PLY"), "PCD": saver("PCD")}

        def remove(path):
            return lambda: os.path.exists(path) and os.unlink(path)
        times = best_interleaved([write for _, write in writes.values()], repeat=REPEAT,
                                 setups=[remove(path) for path, _ in writes.values()])
        best = dict(zip(writes, times))
        for kind in ("PLY", "PCD"):
            header = os.path.getsize(writes[kind][0]) - same_bytes.nbytes
            print(f"file writing: binary {kind} of {WIDTH}x{HEIGHT} points {best[kind] * 1e3:.1f} ms "
                  f"({same_bytes.nbytes / 1e6:.1f} MB of points, {header} bytes of header), raw write of the "
                  f"same bytes {best['raw'] * 1e3:.1f} ms, ratio {GOALS[kind].record(best[kind] / best['raw'])}; numpy "
                  f"converting and writing {best['numpy'] * 1e3:.1f} ms, ratio {best[kind] / best['numpy']:.2f}")
    points = None  # the view ends before the map goes: a destroy is refused while one lives
    PyZemb.PointMapDestroy(point_map)


BENCHMARKS = [cloud_write]
