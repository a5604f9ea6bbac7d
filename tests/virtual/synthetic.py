"""Scenes drawn here, independently of the library's renderer, with their exact truth: coded markers and
plain circles printed on planes, seen by pinhole cameras. Images are supersampled so that edges are
anti-aliased as a real sensor sees them; point maps hold each pixel's ray meeting the plane.

The coded marker family follows the rules of docs/tools.md: a dark dot of radius r0, a light gap to
r1·r0, a ring to r2·r0 cut into N sectors; sector k spans [k, k + 1)·360/N degrees counter-clockwise from
the marker's x axis as seen on the printed face, dark for bit k of the code word. Valid words have at least
two dark and two light sectors and N distinct rotations; codes number the canonical (smallest) rotations
in increasing order from 1.
"""
import functools

import numpy as np

LIGHT, DARK = 200.0, 25.0


@functools.lru_cache(maxsize=None)
def code_words(n):
    def rotations(word):
        mask = (1 << n) - 1
        return [((word >> k) | (word << (n - k))) & mask for k in range(n)]

    words = []
    for word in range(1 << n):
        dark = bin(word).count("1")
        if dark < 2 or n - dark < 2:
            continue
        rots = rotations(word)
        if min(rots) != word or len(set(rots)) != n:
            continue
        words.append(word)
    return words


def rotation_angle(a, b):
    """Degrees between two rotations, exact also for tiny angles of float32 matrices: from the cosine
    alone, an error of 1e-7 in the trace would read as 0.03 degrees."""
    d = np.asarray(a, float).T @ np.asarray(b, float)
    sine = np.linalg.norm([d[2, 1] - d[1, 2], d[0, 2] - d[2, 0], d[1, 0] - d[0, 1]]) / 2
    return float(np.degrees(np.arctan2(sine, (np.trace(d) - 1) / 2)))


class Camera:
    """A pinhole camera without distortion; pixel centres at integer coordinates."""

    def __init__(self, width, height, f, cx=None, cy=None):
        self.width, self.height, self.f = width, height, f
        self.cx = (width - 1) / 2 if cx is None else cx
        self.cy = (height - 1) / 2 if cy is None else cy

    @property
    def matrix(self):
        return [self.f, 0.0, self.cx, 0.0, self.f, self.cy, 0.0, 0.0, 1.0]

    def project(self, points):
        points = np.asarray(points, float)
        return np.stack([self.f * points[..., 0] / points[..., 2] + self.cx,
                         self.f * points[..., 1] / points[..., 2] + self.cy], axis=-1)

    def rays(self, supersample=1):
        """Ray directions (z = 1) through sub-pixel sample positions: (h, w, s*s, 3)."""
        offsets = (np.arange(supersample) + 0.5) / supersample - 0.5
        ox, oy = np.meshgrid(offsets, offsets)
        x = np.arange(self.width)[None, :, None] + ox.ravel()[None, None, :]
        y = np.arange(self.height)[:, None, None] + oy.ravel()[None, None, :]
        x, y = np.broadcast_arrays(x, y)
        return np.stack([(x - self.cx) / self.f, (y - self.cy) / self.f, np.ones(x.shape)], axis=-1)


def rotation(axis, degrees):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    a = np.radians(degrees)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + np.sin(a) * k + (1 - np.cos(a)) * k @ k


class Board:
    """A plane in a camera's frame: origin, and the printed face's axes u (right) and v (up) as seen
    from the front, whose normal u x v points towards the camera."""

    def __init__(self, origin, turn=np.eye(3)):
        self.origin = np.asarray(origin, float)
        frontal = np.array([[1.0, 0, 0], [0, -1.0, 0], [0, 0, -1.0]]).T  # columns u, v, normal
        self.axes = turn @ frontal
        self.markers = []  # (u, v, r0, code, angle in degrees)
        self.circles = []  # (u, v, radius)

    def moved(self, rotation_matrix, translation):
        """The same print after the rigid motion p -> R p + t of the camera frame."""
        board = Board(rotation_matrix @ self.origin + translation)
        board.axes = rotation_matrix @ self.axes
        board.markers, board.circles = list(self.markers), list(self.circles)
        return board

    def point(self, u, v):
        return self.origin + u * self.axes[:, 0] + v * self.axes[:, 1]

    def hit(self, rays):
        """Face coordinates (u, v) and camera-frame points where the rays meet the plane."""
        normal = self.axes[:, 2]
        t = (self.origin @ normal) / (rays @ normal)
        points = rays * t[..., None]
        rel = points - self.origin
        return rel @ self.axes[:, 0], rel @ self.axes[:, 1], points

    def darkness(self, u, v, family):
        """1 where the print is dark."""
        n, r1, r2 = family
        dark = np.zeros(u.shape, bool)
        for (mu, mv, r0, code, angle) in self.markers:
            near = (np.abs(u - mu) < r2 * r0) & (np.abs(v - mv) < r2 * r0)
            du, dv = u[near] - mu, v[near] - mv
            r = np.hypot(du, dv) / r0
            theta = (np.degrees(np.arctan2(dv, du)) - angle) % 360.0
            sector = np.minimum((theta / (360.0 / n)).astype(int), n - 1)
            bit = (code_words(n)[code - 1] >> sector) & 1
            dark[near] |= (r < 1) | ((r >= r1) & (r < r2) & (bit == 1))
        for (cu, cv, radius) in self.circles:
            near = (np.abs(u - cu) < radius) & (np.abs(v - cv) < radius)
            dark[near] |= np.hypot(u[near] - cu, v[near] - cv) < radius
        return dark

    def marker_centres(self):
        return {code: self.point(u, v) for (u, v, r0, code, angle) in self.markers}

    def circle_centres(self):
        return [self.point(u, v) for (u, v, radius) in self.circles]


def render(camera, board, family=(12, 2.0, 3.0), supersample=5, noise=0.0, seed=0, holes=False, shading=0.0):
    """(image uint8 (h, w), points float64 (h, w, 3) in mm): the board on a light ground.

    `shading` darkens the image linearly from left to right by that fraction; `holes` leaves dark print
    unmeasured (NaN) as a structured-light camera does.
    """
    u, v, _ = board.hit(camera.rays(supersample))
    cover = board.darkness(u, v, family).mean(axis=2)
    image = LIGHT - (LIGHT - DARK) * cover
    if shading:
        image *= 1 - shading * np.linspace(0, 1, camera.width)[None, :]
    if noise:
        image = image + np.random.default_rng(seed).normal(0, noise, image.shape)
    image = np.clip(np.round(image), 0, 255).astype(np.uint8)
    _, _, points = board.hit(camera.rays(1)[:, :, 0, :])
    if holes:
        points[cover > 0.5] = np.nan
    return image, points


def marker_grid(board, codes, columns, pitch, r0, angles=None):
    """Markers `codes` on a grid centred at the board's origin."""
    rows = (len(codes) + columns - 1) // columns
    for i, code in enumerate(codes):
        r, c = divmod(i, columns)
        angle = 0.0 if angles is None else angles[i]
        board.markers.append(((c - (columns - 1) / 2) * pitch, ((rows - 1) / 2 - r) * pitch, r0, code, angle))
    return board


def circle_grid(board, columns, rows, spacing, radius):
    """The plate: circles row by row from the top left as seen on the face."""
    for r in range(rows):
        for c in range(columns):
            board.circles.append(((c - (columns - 1) / 2) * spacing, ((rows - 1) / 2 - r) * spacing, radius))
    return board


def to_library(zemb, image, points=None):
    """A new library Image holding `image` (Mono8, or RGB8 for three channels), and a PointMap holding
    `points` when given."""
    h, w = image.shape[:2]
    kind = zemb.ImageTypeEnum.RGB8 if image.ndim == 3 else zemb.ImageTypeEnum.Mono8
    made = zemb.ImageCreate(kind, zemb.Size(w, h))
    np.asarray(made)[...] = image.reshape(np.asarray(made).shape)
    if points is None:
        return made
    point_map = zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsOnly, zemb.Size(w, h))
    np.asarray(point_map)[...] = points
    return made, point_map
