"""Coded circle markers of a kept Frame: their pixels and their 3-D centres, and the marker board's pose."""
from __future__ import annotations

import dataclasses
from typing import Any, Mapping, Optional, Sequence

import numpy as np
import numpy.typing as npt

import PyZemb

from .frame import Frame
from .geometry import robust_rigid_fit

Array = npt.NDArray[Any]

# The library's calibration board (the built-in scene's marker board): codes 1 to 12 in 3 rows of 4 at
# 28 mm, in the board's frame (origin at the centre of its printed face, x along the rows, z out of the
# face), row 0 at +y.
CALIBRATION_BOARD: dict[int, tuple[float, float, float]] = {
    1 + 4 * row + column: ((column - 1.5) * 28.0, (1 - row) * 28.0, 0.0) for row in range(3) for column in range(4)}

# The measured surface around a marker: the disc of valid points about its centre grows by this factor
# until it holds enough points for the plane and the ray, up to a largest radius in pixels.
ENOUGH_POINTS = 400
FEWEST_POINTS = 30
FIRST_RADIUS, LARGEST_RADIUS, GROWTH = 8.0, 256.0, 1.5
# Points farther off the fitted plane than three robust deviations, and than this (mm), are left out.
PLANE_FLOOR = 0.01


@dataclasses.dataclass(frozen=True)
class Marker:
    """A coded marker found in a frame's image: `code` its number in the family, `pixel` the (x, y) of its
    centre (the centre of pixel column i, row j is (i, j)), `point` its 3-D centre in mm in the frame's
    camera frame, or None where no surface was measured around it."""
    code: int
    pixel: tuple[float, float]
    point: Optional[Array]


def detect_markers(frame: Frame, marker_type: Optional[PyZemb.CodedCircleMarkerType] = None) -> list[Marker]:
    """The coded markers of the family `marker_type` (None: the default family, 12 sectors, radii 1, 2, 3)
    in the frame's image, through the library's DetectCodedCircleMarker. Each 3-D centre comes from the
    measured surface around the marker, as the dark dot itself is seldom measured: the plane fitted to
    the points about it, met by the ray of its centre pixel, the ray taken from the point map's own
    directions there (so it needs no calibration and carries no depth noise)."""
    family = marker_type if marker_type is not None else PyZemb.CodedCircleMarkerType()
    image = frame.image if frame.image.ndim == 2 else np.ascontiguousarray(frame.image[..., ::-1])  # RGB -> BGR
    found = PyZemb.DetectCodedCircleMarker(image, family)
    return [Marker(int(m.code), (float(m.x), float(m.y)), surface_point(frame.points, m.x, m.y)) for m in found]


def surface_point(points: Array, x: float, y: float) -> Optional[Array]:
    """Where the ray of pixel (x, y) meets the plane of the surface measured around it in `points`
    ((h, w, 3), NaN where nothing was measured); None when too little is measured there."""
    radius = FIRST_RADIUS
    while True:
        rows = slice(max(int(np.floor(y - radius)), 0), min(int(np.ceil(y + radius)) + 1, points.shape[0]))
        columns = slice(max(int(np.floor(x - radius)), 0), min(int(np.ceil(x + radius)) + 1, points.shape[1]))
        v, u = np.mgrid[rows, columns]
        window = points[rows, columns]
        inside = ((u - x) ** 2 + (v - y) ** 2 <= radius ** 2) & np.isfinite(window).all(axis=2) & (window[..., 2] > 0)
        if inside.sum() >= ENOUGH_POINTS or radius >= LARGEST_RADIUS:
            break
        radius = min(radius * GROWTH, LARGEST_RADIUS)
    if inside.sum() < FEWEST_POINTS:
        return None
    measured, du, dv = window[inside], (u[inside] - x), (v[inside] - y)
    plane = _plane(measured)
    if plane is None:
        return None
    direction = _ray(measured, du, dv, radius)
    normal, offset = plane
    along = float(normal @ direction)
    if abs(along) < 1e-6:
        return None  # the ray runs along the surface
    return np.asarray(direction * (offset / along))


def _plane(points: Array) -> Optional[tuple[Array, float]]:
    """The plane (unit normal n, offset d: n . p = d) fitted to `points`, refitted without those far off."""
    kept = np.ones(len(points), dtype=bool)
    for _ in range(3):
        if kept.sum() < FEWEST_POINTS:
            return None
        centre = points[kept].mean(axis=0)
        normal = np.linalg.svd(points[kept] - centre, full_matrices=False)[2][2]
        distances = np.abs((points - centre) @ normal)
        deviation = 1.4826 * np.median(distances[kept])
        inside = distances <= max(3 * deviation, PLANE_FLOOR)
        if np.array_equal(inside, kept):
            break
        kept = inside
    return normal, float(normal @ centre)


def _ray(points: Array, du: Array, dv: Array, radius: float) -> Array:
    """The direction (x/z, y/z, 1) of the ray through the window's centre: x/z and y/z of the measured
    points fitted as quadratics of the pixel offset (du, dv), taken at offset 0."""
    s, t = du / radius, dv / radius  # scaled for a well-conditioned fit
    design = np.column_stack([np.ones_like(s), s, t, s * s, s * t, t * t])
    slopes = np.column_stack([points[:, 0] / points[:, 2], points[:, 1] / points[:, 2]])
    coefficients = np.linalg.lstsq(design, slopes, rcond=None)[0]
    return np.array([coefficients[0, 0], coefficients[0, 1], 1.0])


def board_pose(frame: Frame, layout: Optional[Mapping[int, Sequence[float]]] = None,
               marker_type: Optional[PyZemb.CodedCircleMarkerType] = None) -> Array:
    """The 4 x 4 pose of the marker board in the frame: board frame to camera frame (mm). `layout` gives
    each code's centre on the board ((x, y) or (x, y, z), mm, board frame); None is the library's
    calibration board (CALIBRATION_BOARD), whose frame is the one the cameras' CaliBoard transformation
    uses. The rigid fit of the layout to the markers' 3-D centres (detect_markers) leaves out markers far
    off the others (three robust deviations, at least 0.05 mm). ValueError when fewer than three markers
    of the layout, not on one line, are found and measured."""
    board = CALIBRATION_BOARD if layout is None else layout
    pairs = [(_on_board(board[m.code]), m.point) for m in detect_markers(frame, marker_type)
             if m.code in board and m.point is not None]
    if len(pairs) >= 3:
        on_board = np.array([pair[0] for pair in pairs])
        in_camera = np.array([pair[1] for pair in pairs])
        spread = np.linalg.svd(on_board - on_board.mean(axis=0), compute_uv=False)
        if spread[1] > 1e-6 * max(spread[0], 1.0):
            return robust_rigid_fit(on_board, in_camera)[0]
    raise ValueError(f"the marker board is not in view: {len(pairs)} of its markers found and measured, "
                     "three not on one line needed")


def _on_board(centre: Sequence[float]) -> Array:
    point = np.asarray(centre, dtype=np.float64)
    if point.shape not in ((2,), (3,)):
        raise ValueError(f"a board layout gives each centre as (x, y) or (x, y, z), not {list(centre)}")
    return np.append(point, 0.0) if point.shape == (2,) else point
