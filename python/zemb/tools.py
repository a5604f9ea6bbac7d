"""The library's calibration and measurement tools on kept Frames: the handles they need are made from
the frame's arrays and destroyed inside each call."""
from __future__ import annotations

import contextlib
import dataclasses
from typing import Any, Iterator, Optional

import numpy as np
import numpy.typing as npt

import PyZemb

from .errors import ZembError
from .frame import Frame
from .geometry import pose_matrix

Array = npt.NDArray[Any]


@contextlib.contextmanager
def library_handles(frame: Frame) -> Iterator[tuple[PyZemb.Image, PyZemb.PointMap]]:
    """A library Image (Mono8, or RGB8 for a colour image) and PointMap holding copies of the frame's
    image and points, destroyed at the end of the block. The system must be up."""
    height, width = frame.image.shape[:2]
    kind = PyZemb.ImageTypeEnum.RGB8 if frame.image.ndim == 3 else PyZemb.ImageTypeEnum.Mono8
    image = PyZemb.ImageCreate(kind, PyZemb.Size(width, height))
    point_map = PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsOnly, PyZemb.Size(frame.width, frame.height))
    try:
        if not image.IsValid() or not point_map.IsValid():
            raise ZembError.last()
        pixels = np.asarray(image)
        pixels[...] = frame.image.reshape(pixels.shape)
        np.asarray(point_map)[...] = frame.points
        del pixels  # no view may outlive the handles' release
        yield image, point_map
    finally:
        PyZemb.ImageDestroy(image)
        PyZemb.PointMapDestroy(point_map)


def _family(marker_type: Optional[PyZemb.CodedCircleMarkerType]) -> PyZemb.CodedCircleMarkerType:
    return marker_type if marker_type is not None else PyZemb.CodedCircleMarkerType()


def two_camera_transform(frame_a: Frame, frame_b: Frame,
                         marker_type: Optional[PyZemb.CodedCircleMarkerType] = None) -> Array:
    """The 4 x 4 rigid transform taking points of frame_b's camera frame into frame_a's, from the coded
    markers both frames see (GetTwoCameraTransformByCodedCircleMarker: at least three in common).
    ZembError when the library cannot find it."""
    with library_handles(frame_a) as (image_a, points_a), library_handles(frame_b) as (image_b, points_b):
        status, rotation, translation = PyZemb.GetTwoCameraTransformByCodedCircleMarker(
            points_a, image_a, points_b, image_b, _family(marker_type))
        if status < 0:
            raise ZembError.last()
    return pose_matrix(np.asarray(rotation).reshape(3, 3), np.asarray(translation))


@dataclasses.dataclass(frozen=True)
class AccuracyReport:
    """TestAccuracy's figures: the grid's circle centres row by row from the top left, in pixels
    (`centres_2d`, (n, 2)) and in mm in the frame's camera frame (`centres_3d`, (n, 3)); the RMS error of
    the neighbour distances against the nominal spacing and the RMS distance of the centres from their
    best plane, both in mm."""
    centres_2d: Array
    centres_3d: Array
    spacing_error: float
    flatness: float


def test_accuracy(frame: Frame, columns: int, rows: int, spacing: float, use_calibration: bool = False) -> AccuracyReport:
    """Measures a plate of `columns` x `rows` dark circles at `spacing` mm in the frame (TestAccuracy).
    With `use_calibration` the circles' outlines are carried along rays from the frame's intrinsics and
    distortion; otherwise from its point map. ZembError when the library finds no such grid."""
    with library_handles(frame) as (image, point_map):
        if use_calibration:
            result = PyZemb.TestAccuracy(image, point_map, [float(v) for v in frame.intrinsics.ravel()],
                                         [float(v) for v in frame.distortion], columns, rows, spacing)
        else:
            result = PyZemb.TestAccuracy(image, point_map, columns, rows, spacing)
        status, centres_2d, centres_3d, spacing_error, flatness = result
        if status < 0:
            raise ZembError.last()
    return AccuracyReport(np.asarray(centres_2d, dtype=np.float64).reshape(-1, 2),
                          np.asarray(centres_3d, dtype=np.float64).reshape(-1, 3), float(spacing_error),
                          float(flatness))


test_accuracy.__test__ = False  # type: ignore[attr-defined]  # not a test, whatever pytest thinks of its name
