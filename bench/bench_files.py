"""Point-map file writing against a raw write of the same bytes."""
import os
import tempfile

import numpy as np
import PyZemb

from timing import best_per_call

WIDTH, HEIGHT = 2048, 1536


def cloud_write():
    """Binary PLY and PCD files of 2048x1536 points (float32 x y z, as the files hold them) against numpy
    writing the same bytes from a ready float32 array, and against numpy converting the float64 points
    first. Each run writes a new file, so no run pays for replacing the last one. The goal is a ratio of at
    most 1.4 to the raw write."""
    point_map = PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsOnly, PyZemb.Size(WIDTH, HEIGHT))
    points = np.asarray(point_map)
    points[:] = np.random.default_rng(3).uniform(-1000.0, 1000.0, points.shape)
    same_bytes = points.astype(np.float32)
    with tempfile.TemporaryDirectory() as directory:
        raw = os.path.join(directory, "raw.bin")
        clouds = {kind: os.path.join(directory, "cloud." + kind.lower()) for kind in ("PLY", "PCD")}

        def remove_files():
            for path in [raw, *clouds.values()]:
                if os.path.exists(path):
                    os.unlink(path)

        def saver(path):
            def save():
                if not point_map.Save(path, PyZemb.PointMapUnitEnum.Millimeter, True):
                    raise RuntimeError(PyZemb.GetLastErrorMessage())
            return save

        writing = best_per_call(lambda: same_bytes.tofile(raw), number=1, repeat=9, setup=remove_files)
        converting = best_per_call(lambda: points.astype(np.float32).tofile(raw), number=1, repeat=9,
                                   setup=remove_files)
        for kind, path in clouds.items():
            saving = best_per_call(saver(path), number=1, repeat=9, setup=remove_files)
            saver(path)()
            header = os.path.getsize(path) - same_bytes.nbytes
            print(f"file writing: binary {kind} of {WIDTH}x{HEIGHT} points {saving * 1e3:.1f} ms "
                  f"({same_bytes.nbytes / 1e6:.1f} MB of points, {header} bytes of header), raw write of the "
                  f"same bytes {writing * 1e3:.1f} ms, ratio {saving / writing:.2f}; numpy converting and "
                  f"writing {converting * 1e3:.1f} ms, ratio {saving / converting:.2f}")
    PyZemb.PointMapDestroy(point_map)


BENCHMARKS = [cloud_write]
