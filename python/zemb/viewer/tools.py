"""The measurement tools on a frame: coded markers in its image and the accuracy plate's figures."""
from __future__ import annotations

from typing import Any, List, Tuple

import numpy as np
import numpy.typing as npt
import PyZemb

import zemb

# The plate of the built-in scene, used when the scene cannot be asked (a real library).
DEFAULT_GRID = (7, 5, 12.0)
# A plate the accuracy test is given: whole numbers of circles each way, a spacing in mm.
GRID_SIDE = (2, 100)
GRID_SPACING_MM = (0.1, 1000.0)


def grey(image: npt.NDArray[np.uint8]) -> npt.NDArray[np.uint8]:
    if image.ndim == 3 and image.shape[2] == 1:
        image = image[:, :, 0]
    if image.ndim == 2:
        return np.ascontiguousarray(image)
    weights = np.array([0.299, 0.587, 0.114])
    luminance: npt.NDArray[np.float64] = image[..., :3].astype(np.float64) @ weights
    return np.clip(luminance + 0.5, 0, 255).astype(np.uint8)


def detect_markers(image: npt.NDArray[np.uint8]) -> List[Any]:
    """The coded circle markers of the printed family found in the image."""
    return list(PyZemb.DetectCodedCircleMarker(grey(image), PyZemb.CodedCircleMarkerType()))


def grid_of_scene() -> Tuple[int, int, float]:
    """Columns, rows and spacing (mm) of the virtual scene's first circle grid, else the built-in plate's."""
    try:
        import zemb_virtual

        grids = zemb_virtual.circle_grids()
    except Exception:  # a real library has no scene to ask
        return DEFAULT_GRID
    if not grids:
        return DEFAULT_GRID
    return grids[0].columns, grids[0].rows, float(grids[0].spacing)


def accuracy_figures(frame: Any, columns: int, rows: int, spacing: float) -> str:
    """Runs the library's accuracy test on the frame's image and points; the figures as Markdown."""
    height, width = frame.points.shape[:2]
    image = zemb.check(PyZemb.ImageCreate(PyZemb.ImageTypeEnum.Mono8, PyZemb.Size(width, height)))
    try:
        points = zemb.check(PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsOnly, PyZemb.Size(width, height)))
        try:
            # Copies into the library's memory through short-lived views, gone before the destroys.
            np.asarray(image).reshape(height, width)[...] = grey(frame.image)
            np.asarray(points)[...] = frame.points
            status, _, _, spacing_error, flatness = PyZemb.TestAccuracy(image, points, columns, rows, spacing)
            # Read now: the destroys below are library calls too, and each clears the last error.
            reason = PyZemb.GetLastErrorMessage() if status != 0 else ""
        finally:
            PyZemb.PointMapDestroy(points)
    finally:
        PyZemb.ImageDestroy(image)
    if status != 0:
        raise RuntimeError(f"accuracy test found no {columns} x {rows} plate: {reason} (status {status})")
    return (f"{columns} x {rows} circles at {spacing:g} mm found\n\n"
            f"- spacing error (RMS against {spacing:g} mm): {spacing_error:.4f} mm\n"
            f"- flatness (RMS distance of the centres from their plane): {flatness:.4f} mm")
