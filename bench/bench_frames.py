"""Saving a zemb.Frame against numpy.savez (no compression) writing the same arrays."""
import os
import tempfile
import time

import numpy as np
import zemb

from goals import Goal, measures
from timing import best_interleaved

WIDTH, HEIGHT = 2048, 1536
REPEAT = 7
FRAME_SAVE = Goal("Frame.save / numpy.savez of the same arrays", at_most=1.5)


def synthetic_frame():
    """An X2 frame of 2048 x 1536 with every array a capture gives: mono images, points, normals, depth,
    confidence, correspondence and both cameras' calibration (random values: file writing does not
    depend on them)."""
    rng = np.random.default_rng(5)
    maps = lambda *extra: rng.uniform(-1000.0, 1000.0, (HEIGHT, WIDTH) + extra)  # noqa: E731
    return zemb.Frame(
        kind="X2", image=rng.integers(0, 255, (HEIGHT, WIDTH), dtype=np.uint8),
        reference="left", image_partner=rng.integers(0, 255, (HEIGHT, WIDTH), dtype=np.uint8), points=maps(3),
        normals=maps(3),
        depth=maps(), confidence=maps(), correspondence=maps(2), intrinsics=np.eye(3), distortion=np.zeros(5),
        extrinsics=np.eye(4), intrinsics_partner=np.eye(3), distortion_partner=np.zeros(5),
        extrinsics_partner=np.eye(4), device={}, options={}, timestamp=time.time())


@measures(FRAME_SAVE)
def frame_save():
    """Frame.save of a 2048 x 1536 X2 frame (about 250 MB of arrays) against numpy.savez of the same
    arrays, the two taking turns, each writing a new file; best of 7 each. The goal is a ratio of at
    most 1.5."""
    frame = synthetic_frame()
    arrays = {name: getattr(frame, name) for name in ("image", "image_partner", "points", "normals", "depth",
                                                      "confidence", "correspondence", "intrinsics", "distortion",
                                                      "extrinsics", "intrinsics_partner", "distortion_partner",
                                                      "extrinsics_partner")}
    size = sum(array.nbytes for array in arrays.values())
    with tempfile.TemporaryDirectory() as directory:
        frame_path, numpy_path = os.path.join(directory, "frame.npz"), os.path.join(directory, "numpy.npz")
        writes = {"frame": (frame_path, lambda: frame.save(frame_path)),
                  "numpy": (numpy_path, lambda: np.savez(numpy_path, **arrays))}

        def remove(path):
            return lambda: os.path.exists(path) and os.unlink(path)
        times = best_interleaved([write for _, write in writes.values()], repeat=REPEAT,
                                 setups=[remove(path) for path, _ in writes.values()])
        best = dict(zip(writes, times))
    print(f"frame saving: Frame.save of a {WIDTH}x{HEIGHT} X2 frame ({size / 1e6:.0f} MB of arrays) "
          f"{best['frame'] * 1e3:.0f} ms, numpy.savez of the same arrays {best['numpy'] * 1e3:.0f} ms, "
          f"ratio {FRAME_SAVE.record(best['frame'] / best['numpy'])}")


BENCHMARKS = [frame_save]
