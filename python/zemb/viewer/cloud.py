"""What the 3-D view draws of a frame: its measured points in metres (so the browser's camera clipping
suits a bench-sized scene), coloured by the image or by depth, thinned to a budget only when a frame has
more measured points than the page can take, and normals as short line segments on demand."""
from __future__ import annotations

import dataclasses
from typing import Optional, Tuple

import numpy as np
import numpy.typing as npt

from .pictures import as_rgb, colour_scale

# Points the page draws at most unless the user asks for more. A browser drawing WebGL in software (no
# graphics card, a remote desktop, a CI machine) takes about 2 s per million points a frame, and the page
# redraws at least once a second: with a full X1 Mini frame (1.26 million points) it never stops drawing,
# and everything that waits for a frame (new scene data, folders opening) waits seconds. 150,000 points
# take about half a second there; a graphics card draws full frames at once (`--points-at-most`).
POINT_BUDGET = 150_000
# The same while capturing continuously. Such a page draws a new cloud over several frames (it keeps
# drawing for a moment after each change), on the processors the captures need: a frame of 40,000 points
# takes a third of one of 150,000.
CONTINUOUS_POINT_BUDGET = 40_000
FEWEST_POINTS_AT_MOST = 10_000
MOST_POINTS_AT_MOST = 50_000_000  # beyond any frame: a whole frame of the largest sensor
NORMALS_SHOWN = 4000
NORMAL_LENGTH_M = 0.006


@dataclasses.dataclass
class Cloud:
    points: npt.NDArray[np.float32]  # (n, 3) metres, camera frame
    colours: npt.NDArray[np.uint8]  # (n, 3)
    measured: int  # measured points in the frame
    step: int  # the measured points of every step-th row and column are drawn
    depth_span: Tuple[float, float]  # mm

    @property
    def caption(self) -> str:
        shown = len(self.points)
        if self.step == 1:
            return f"{shown:,} points on screen: every measured point"
        return (f"{shown:,} points on screen: one in {self.step} rows and columns of the {self.measured:,} "
                f"measured points (thinned for display)")


def measured_mask(points: npt.NDArray[np.float64]) -> npt.NDArray[np.bool_]:
    """Where all three coordinates are numbers (one comparison per coordinate plane: quicker than a
    reduction over the last axis)."""
    x, y, z = (np.isfinite(points[..., k]) for k in range(3))
    return np.asarray(x & y & z, dtype=np.bool_)


def thinning_step(measured: npt.NDArray[np.bool_], budget: int = POINT_BUDGET) -> int:
    """The fewest rows and columns to skip so that the measured points left number at most `budget`.
    Whole rows and columns: the points left lie on an even grid, which a point size suited to the full
    frame still covers at a step of 2 or 3 (every n-th point of the flat map leaves stripes)."""
    if budget < 1:
        raise ValueError(f"a cloud of at most {budget} points shows nothing")
    # Terminates: at a step of the map's larger side one pixel is left.
    step = 1
    while int(np.count_nonzero(measured[::step, ::step])) > budget:
        step += 1
    return step


def make_cloud(points: npt.NDArray[np.float64], image: Optional[npt.NDArray[np.uint8]], colour_by: str,
               budget: int = POINT_BUDGET) -> Cloud:
    """The cloud of an organised point map (h, w, 3) in mm; `colour_by` is "image" or "depth" (depth is
    used where there is no image of the point map's size). This is what a capture waits for before its
    points show, so it gathers by flat indices (several times quicker than boolean masks of rows)."""
    mask = measured_mask(points)
    step = thinning_step(mask, budget)
    grid = points[::step, ::step]
    shown_at = np.flatnonzero(mask[::step, ::step])
    chosen = np.take(grid.reshape(-1, 3), shown_at, axis=0)
    depth = chosen[:, 2]
    span = (float(depth.min()), float(depth.max())) if len(shown_at) else (0.0, 0.0)
    if colour_by == "image" and image is not None and image.shape[:2] == points.shape[:2]:
        pixels = np.take(image[::step, ::step].reshape(grid.shape[0] * grid.shape[1], -1), shown_at, axis=0)
        colours = np.repeat(pixels, 3, axis=1) if pixels.shape[1] == 1 else pixels[:, :3]
    else:
        colours = colour_scale((depth - span[0]) / max(span[1] - span[0], 1e-12))
    positions = chosen.astype(np.float32)
    positions *= np.float32(1e-3)
    return Cloud(positions, np.ascontiguousarray(colours, np.uint8), int(np.count_nonzero(mask)), step, span)


def normal_segments(points: npt.NDArray[np.float64], normals: npt.NDArray[np.float64],
                    count: int = NORMALS_SHOWN) -> npt.NDArray[np.float32]:
    """(m, 2, 3) segments in metres from about `count` measured points along their unit normals."""
    mask = measured_mask(points) & measured_mask(normals)
    starts, directions = points[mask], normals[mask]
    step = max(1, len(starts) // count)
    starts, directions = starts[::step] * 1e-3, directions[::step]
    return np.stack([starts, starts + NORMAL_LENGTH_M * directions], axis=1).astype(np.float32)


# The direction the page's camera looks at the cloud from (camera frame: x right, y down, z ahead): above
# and to the right of the device, so that the relief shows; and how far, in radii of the cloud's box (its
# whole box in a view of 50 degrees or more).
VIEW_DIRECTION = np.array([0.16, -0.2, -0.3]) / np.linalg.norm([0.16, -0.2, -0.3])
VIEW_DISTANCE_IN_RADII = 2.4
def framing(points: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
    """Where the page's camera sees the whole cloud `points` (n, 3) from, and the point it looks at: the
    middle of the cloud's box, from VIEW_DIRECTION at a distance that fits the box in view."""
    low, high = points.min(axis=0).astype(np.float64), points.max(axis=0).astype(np.float64)
    middle = (low + high) / 2
    radius = max(float(np.linalg.norm(high - low)) / 2, 1e-3)
    return middle + VIEW_DIRECTION * radius * VIEW_DISTANCE_IN_RADII, middle
