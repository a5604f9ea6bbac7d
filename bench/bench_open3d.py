"""Frame.to_open3d against the shortest hand conversion of the same frame to an Open3D point cloud."""
import numpy as np
import zemb

from goals import Goal, measures
from timing import best_interleaved

X1_MINI = "ZX1M2103A017"
TO_OPEN3D = Goal("Frame.to_open3d / a hand conversion of the same X1 frame", at_most=1.1)


@measures(TO_OPEN3D)
def to_open3d():
    """Frame.to_open3d of an X1 Mini frame with normals against a hand conversion (one mask, then the
    points, colours and normals given to Open3D), taking turns; best of 7 each."""
    import open3d as o3d

    import PyZemb

    options = PyZemb.X1_CaptureOptions()
    options.calc_normal = True
    with zemb.System(), zemb.open_x1(X1_MINI) as camera:
        frame = zemb.capture(camera, options)

    def by_hand():
        mask = np.isfinite(frame.points).all(axis=2)
        cloud = o3d.geometry.PointCloud()
        cloud.points = o3d.utility.Vector3dVector(frame.points[mask])
        cloud.colors = o3d.utility.Vector3dVector(frame.image[mask].astype(np.float64) / 255.0)
        normals = frame.normals[mask]
        cloud.normals = o3d.utility.Vector3dVector(np.where(np.isfinite(normals), normals, 0.0))

    layer, hand = best_interleaved([frame.to_open3d, by_hand], repeat=7)
    print(f"open3d: Frame.to_open3d of an X1 Mini frame {layer * 1e3:.0f} ms, by hand {hand * 1e3:.0f} ms, "
          f"ratio {TO_OPEN3D.record(layer / hand)}")


BENCHMARKS = [to_open3d]
