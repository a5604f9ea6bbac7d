"""The physical floor of a capture: a bare Embree cast of one primary ray per pixel of every camera the
capture renders, at the scene the cameras see, in the renderer's packets and on its threads (the cast
itself is zemb_bench_baseline.PrimaryCast).

The built-in scene is given here as triangles, shape for shape as the library builds it
(src/zemb/world/scene/builtin_scene.cpp); every cast is checked against the library's own noise-free depth, so
that a scene or a camera that drifts apart from the renderer's stops the benchmark instead of measuring
something else.
"""
import numpy as np

import PyZemb
import zemb_bench_baseline
import zemb_virtual as zv

# Segments around the sphere and the cylinder: the flats lie within 0.01 mm of the true surfaces.
ROUND = 128


def _placed(x, y, z, about_z=0.0, about_y=0.0):
    """A pose's rotation and origin, turned about y first, then about z (degrees)."""
    cz, sz = np.cos(np.radians(about_z)), np.sin(np.radians(about_z))
    cy, sy = np.cos(np.radians(about_y)), np.sin(np.radians(about_y))
    rotation = np.array([[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]]) @ np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    return rotation, np.array([x, y, z], float)


def _box(half):
    corners = np.array([[sx, sy, sz] for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)], float) * half
    faces = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    return corners, np.array([t for a, b, c, d in faces for t in ((a, b, c), (a, c, d))])


def _rectangle(half_x, half_y):
    return (np.array([[-half_x, -half_y, 0], [half_x, -half_y, 0], [half_x, half_y, 0], [-half_x, half_y, 0]], float),
            np.array([(0, 1, 2), (0, 2, 3)]))


def _cylinder(radius, half_height):
    angle = np.linspace(0, 2 * np.pi, ROUND, endpoint=False)
    ring = np.stack([radius * np.cos(angle), radius * np.sin(angle)], axis=1)
    vertices = np.concatenate([np.c_[ring, np.full(ROUND, -half_height)], np.c_[ring, np.full(ROUND, half_height)],
                               [[0, 0, -half_height], [0, 0, half_height]]])
    i, j = np.arange(ROUND), (np.arange(ROUND) + 1) % ROUND
    bottom, top = 2 * ROUND, 2 * ROUND + 1
    triangles = np.concatenate([np.c_[i, j, ROUND + j], np.c_[i, ROUND + j, ROUND + i],
                                np.c_[np.full(ROUND, bottom), j, i], np.c_[np.full(ROUND, top), ROUND + i, ROUND + j]])
    return vertices, triangles


def _sphere(radius):
    rings = ROUND // 2
    theta, phi = np.meshgrid(np.linspace(0, np.pi, rings + 1), np.linspace(0, 2 * np.pi, ROUND, endpoint=False),
                             indexing="ij")
    vertices = radius * np.stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)], -1)
    index = np.arange((rings + 1) * ROUND).reshape(rings + 1, ROUND)
    a, b = index[:-1], np.roll(index[:-1], -1, axis=1)
    c, d = index[1:], np.roll(index[1:], -1, axis=1)
    triangles = np.concatenate([np.stack([a, c, d], -1).reshape(-1, 3), np.stack([a, d, b], -1).reshape(-1, 3)])
    return vertices.reshape(-1, 3), triangles


def builtin_scene_triangles():
    """The built-in scene's shapes as one triangle soup in the world (mm): vertices (n, 3) float32,
    triangles (m, 3) uint32."""
    shapes = [
        (_rectangle(600, 500), _placed(0, 0, 0)),            # work surface
        (_box([64, 48, 0.5]), _placed(-80, 60, 0.5)),        # marker board
        (_box([45, 33, 1.0]), _placed(80, 60, 1.0)),         # calibration plate
        (_rectangle(25, 12), _placed(-60, -22, 0.05)),       # dark patch
        (_rectangle(25, 12), _placed(60, -22, 0.05)),        # shiny patch
        (_box([25, 20, 15]), _placed(-115, -72, 15, 20)),    # box
        (_cylinder(20, 20), _placed(-45, -80, 20)),          # cylinder
        (_sphere(25), _placed(25, -75, 25)),                 # sphere
        (_box([24, 16, 18]), _placed(105, -72, 6, -25, 35)),  # slanted part
    ]
    vertices, triangles, count = [], [], 0
    for (local, faces), (rotation, origin) in shapes:
        vertices.append(local @ rotation.T + origin)
        triangles.append(faces + count)
        count += len(local)
    return np.concatenate(vertices).astype(np.float32), np.concatenate(triangles).astype(np.uint32)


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
    cameras, each given with its camera matrix and distortion) at the built-in scene, on the renderer's
    threads. Calling it casts all of them once."""

    def __init__(self, serial, cameras):
        vertices, triangles = builtin_scene_triangles()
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


def x1_rays(camera, serial):
    ok, matrix, distortion = camera.GetIntrinsicParameters()
    assert ok, PyZemb.GetLastErrorMessage()
    size = camera.GetImage().GetSize()
    return PrimaryRays(serial, {PyZemb.CameraID_Left: (matrix, distortion, size.width, size.height)})


def x2_rays(camera, serial, cids):
    cameras = {}
    for cid in cids:
        ok, matrix, distortion = camera.GetIntrinsicParameters(cid)
        assert ok, PyZemb.GetLastErrorMessage()
        size = camera.GetImage(cid).GetSize()
        cameras[cid] = (matrix, distortion, size.width, size.height)
    return PrimaryRays(serial, cameras)
