"""The physical floor of a capture: a bare Embree cast of one primary ray per pixel of every camera the
capture renders, at the scene the cameras see, in the renderer's packets and on its threads (the cast
itself is zemb_bench_baseline.PrimaryCast).

The scene's triangles come from the library itself (zemb_virtual.scene_triangles: the shapes it
intersects exactly, curved ones cut into flats within 0.01 mm), the rays are worked out here from the
camera's true optics (zemb_virtual.camera_optics: what the renderer sees through, not the calibration the
camera reports) and pose; every cast is checked against the library's own noise-free depth,
so that rays or a scene that drift apart from the renderer's stop the benchmark instead of measuring
something else.
"""
import numpy as np

import PyZemb
import zemb_bench_baseline
import zemb_virtual as zv


def undistorted_rays(matrix, distortion, width, height, iterations=20):
    """Each pixel's ray (x, y, 1) in the camera frame, (height, width, 3): the point whose Brown-Conrady
    distortion (k1 k2 p1 p2 k3) lands on the pixel's centre, by fixed-point iteration."""
    fx, cx, fy, cy = matrix[0], matrix[2], matrix[4], matrix[5]
    k1, k2, p1, p2, k3 = distortion
    v, u = np.mgrid[0:height, 0:width].astype(np.float64)
    xd, yd = (u - cx) / fx, (v - cy) / fy
    x, y = xd.copy(), yd.copy()
    for _ in range(iterations):
        r2 = x * x + y * y
        radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3))
        x = (xd - (2 * p1 * x * y + p2 * (r2 + 2 * x * x))) / radial
        y = (yd - (p1 * (r2 + 2 * y * y) + 2 * p2 * x * y)) / radial
    return np.stack([x, y, np.ones_like(x)], axis=-1)


class PrimaryRays:
    """A cast of every pixel's primary ray of `cameras` of the device `serial` (an X1's camera or an X2's
    cameras, each given with its camera matrix and distortion) at the current scene, on the renderer's
    threads. Calling it casts all of them once."""

    def __init__(self, serial, cameras):
        vertices, triangles = zv.scene_triangles()
        self.cast_at = zemb_bench_baseline.PrimaryCast(vertices, triangles)
        self.serial = serial
        self.threads = zv.render_threads()
        self.views = []
        for cid, (matrix, distortion, width, height) in cameras.items():
            pose = zv.camera_pose(serial, cid)
            rays = undistorted_rays(matrix, distortion, width, height)
            directions = np.ascontiguousarray((rays @ pose[:3, :3].T).astype(np.float32))
            origin = pose[:3, 3].astype(np.float32)
            self.views.append((cid, origin, directions, np.empty((height, width), np.float32)))
        self.rays = sum(directions.shape[0] * directions.shape[1] for _, _, directions, _ in self.views)

    def __call__(self):
        for _, origin, directions, depth in self.views:
            self.cast_at.cast(origin, directions, depth, self.threads)

    def check(self, tolerance_mm=0.05, share=0.99):
        """Raises unless the cast's depth meets the library's noise-free depth within `tolerance_mm` on
        `share` of the pixels the library measures; returns the share met."""
        self()
        worst = 1.0
        for cid, _, _, depth in self.views:
            truth = zv.render(self.serial, cid, noisy=False)
            try:
                measured = np.asarray(truth.depth).copy()
            finally:
                truth.release()
            seen = measured > 0
            met = float(np.mean(np.abs(depth[seen] - measured[seen]) <= tolerance_mm))
            if met < share:
                raise RuntimeError(f"the cast's scene or rays are not the renderer's: camera {cid} meets its depth "
                                   f"within {tolerance_mm} mm on {met:.1%} of the measured pixels")
            worst = min(worst, met)
        return worst


def _optics(serial, cid, size):
    matrix, distortion = zv.camera_optics(serial, cid)
    return matrix.ravel(), distortion, size.width, size.height


def x1_rays(camera, serial):
    return PrimaryRays(serial, {PyZemb.CameraID_Left: _optics(serial, PyZemb.CameraID_Left, camera.GetImage().GetSize())})


def x2_rays(camera, serial, cids):
    return PrimaryRays(serial, {cid: _optics(serial, cid, camera.GetImage(cid).GetSize()) for cid in cids})
