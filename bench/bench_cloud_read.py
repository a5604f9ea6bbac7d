"""PointMap.CreateFromFile of a float32 x y z PLY against NumPy reading the same bytes into float64."""
import os
import tempfile

import numpy as np

import PyZemb

from goals import Goal, measures
from timing import best_interleaved

WIDTH, HEIGHT = 2048, 1536
CLOUD_READ = Goal("PointMap.CreateFromFile of float32 x y z / numpy.fromfile of the same bytes as float64",
                  at_most=1.3)


@measures(CLOUD_READ)
def cloud_read():
    """A binary PLY of 2048 x 1536 float32 points (38 MB) read by PointMap.CreateFromFile, and by
    numpy.fromfile followed by the conversion to the float64 millimetres a point map holds; taking turns,
    best of 7 each (the file stays in the page cache). The goal is at most 1.3x."""
    count = WIDTH * HEIGHT
    points = np.random.default_rng(3).uniform(-500, 500, (count, 3)).astype(np.float32)
    header = (f"ply\nformat binary_little_endian 1.0\nelement vertex {count}\nproperty float x\n"
              "property float y\nproperty float z\nend_header\n").encode()
    PyZemb.SystemInit()
    try:
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "cloud.ply")
            with open(path, "wb") as stream:
                stream.write(header + points.tobytes())

            def library():
                point_map = PyZemb.PointMap.CreateFromFile(path, PyZemb.Size(WIDTH, HEIGHT),
                                                           PyZemb.PointMapUnitEnum.Millimeter)
                assert point_map.IsValid(), PyZemb.GetLastErrorMessage()
                PyZemb.PointMapDestroy(point_map)

            def numpy_read():
                np.fromfile(path, dtype="<f4", offset=len(header)).reshape(HEIGHT, WIDTH, 3).astype(np.float64)

            read, baseline = best_interleaved([library, numpy_read], repeat=7)
    finally:
        PyZemb.SystemShutdown()
    print(f"cloud reading: CreateFromFile of {WIDTH}x{HEIGHT} float32 points {read * 1e3:.0f} ms, NumPy "
          f"{baseline * 1e3:.0f} ms, ratio {CLOUD_READ.record(read / baseline)}")


BENCHMARKS = [cloud_read]
