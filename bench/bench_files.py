"""Point-map file writing against a raw write of the same bytes."""
import os
import tempfile

import numpy as np
import PyZemb

from timing import best_per_call

WIDTH, HEIGHT = 2048, 1536


def ply_write():
    """A binary PLY of 2048x1536 points (float32 x y z, as the file holds them) against numpy writing the
    same bytes from a ready float32 array, and against numpy converting the float64 points first. Each
    run writes a new file, so no run pays for replacing the last one."""
    point_map = PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsOnly, PyZemb.Size(WIDTH, HEIGHT))
    points = np.asarray(point_map)
    points[:] = np.random.default_rng(3).uniform(-1000.0, 1000.0, points.shape)
    same_bytes = points.astype(np.float32)
    with tempfile.TemporaryDirectory() as directory:
        ply, raw = os.path.join(directory, "cloud.ply"), os.path.join(directory, "raw.bin")

        def remove_files():
            for path in (ply, raw):
                if os.path.exists(path):
                    os.unlink(path)

        def save():
            if not point_map.Save(ply, PyZemb.PointMapUnitEnum.Millimeter, True):
                raise RuntimeError(PyZemb.GetLastErrorMessage())

        saving = best_per_call(save, number=1, repeat=9, setup=remove_files)
        body = os.path.getsize(ply) - same_bytes.nbytes
        writing = best_per_call(lambda: same_bytes.tofile(raw), number=1, repeat=9, setup=remove_files)
        converting = best_per_call(lambda: points.astype(np.float32).tofile(raw), number=1, repeat=9,
                                   setup=remove_files)
    PyZemb.PointMapDestroy(point_map)
    print(f"file writing: binary PLY of {WIDTH}x{HEIGHT} points {saving * 1e3:.1f} ms "
          f"({same_bytes.nbytes / 1e6:.1f} MB of points, {body} bytes of header), raw write of the same bytes "
          f"{writing * 1e3:.1f} ms, ratio {saving / writing:.2f}; numpy converting and writing "
          f"{converting * 1e3:.1f} ms, ratio {saving / converting:.2f}")


BENCHMARKS = [ply_write]
