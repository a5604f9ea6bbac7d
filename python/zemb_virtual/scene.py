"""The scene every virtual camera renders, and what it prints: coded markers and circle grids, in world
coordinates (mm; the work surface is z = 0, z up)."""
from __future__ import annotations

import ctypes
import dataclasses
import os
from typing import Any, Callable, List, Optional, Tuple, Type, TypeVar, Union

import numpy as np

from ._library import check, function, pose_argument, text


class _Marker(ctypes.Structure):
    _fields_ = [("centre", ctypes.c_double * 3), ("normal", ctypes.c_double * 3), ("x_axis", ctypes.c_double * 3),
                ("r0", ctypes.c_double), ("r1", ctypes.c_double), ("r2", ctypes.c_double),
                ("code", ctypes.c_int32), ("sectors", ctypes.c_int32)]


class _CircleGrid(ctypes.Structure):
    _fields_ = [("pose", ctypes.c_double * 16), ("spacing", ctypes.c_double), ("radius", ctypes.c_double),
                ("rows", ctypes.c_int32), ("columns", ctypes.c_int32)]


assert ctypes.sizeof(_Marker) == 104 and ctypes.sizeof(_CircleGrid) == 152

_load = function("zemb_virtual_load_scene", ctypes.c_int, ctypes.c_char_p)
_set_object_pose = function("zemb_virtual_set_object_pose", ctypes.c_int, ctypes.c_char_p,
                            ctypes.POINTER(ctypes.c_double))
_markers = function("zemb_virtual_markers", ctypes.c_int, ctypes.POINTER(_Marker), ctypes.c_int,
                    ctypes.POINTER(ctypes.c_int))
_grids = function("zemb_virtual_circle_grids", ctypes.c_int, ctypes.POINTER(_CircleGrid), ctypes.c_int,
                  ctypes.POINTER(ctypes.c_int))
_triangles = function("zemb_virtual_scene_triangles", ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p,
                      ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t * 2))
_centres = function("zemb_virtual_circle_centres", ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_double),
                    ctypes.c_int)


@dataclasses.dataclass(frozen=True)
class Marker:
    """A printed coded marker: centre on its face, the face's outward normal, the marker's own x axis (its
    sector 0 starts there), its radii in mm and its code."""
    centre: np.ndarray
    normal: np.ndarray
    x_axis: np.ndarray
    r0: float
    r1: float
    r2: float
    code: int
    sectors: int


@dataclasses.dataclass(frozen=True)
class CircleGrid:
    """A printed grid of `rows` x `columns` circles of `radius` at `spacing` mm. `pose` (4 x 4) takes the
    grid's frame (origin at its middle, z the face's outward normal) into the world; `centres` are the
    world centres, (rows, columns, 3), row 0 at the grid's +y side, column 0 at its -x side."""
    pose: np.ndarray
    spacing: float
    radius: float
    rows: int
    columns: int
    centres: np.ndarray


def load_scene(path: Optional[Union[str, os.PathLike[str]]] = None) -> None:
    """Makes the JSON scene at `path` (docs/scene.md) the one every camera renders, or the built-in scene
    when `path` is None. A refused file changes nothing."""
    check(_load(text(path)))


def set_object_pose(name: str, pose: Any) -> None:
    """Moves every object of the current scene named `name` to `pose` (4 x 4, the object's frame to the
    world: for a box, its centre) from the next capture on, without loading anything; its prints and their
    truth (markers(), circle_grids()) move with it. ZembVirtualError when no object has that name or the
    pose is not rigid; ValueError for a pose that is not 4 x 4."""
    check(_set_object_pose(text(name), pose_argument(pose)))


Record = TypeVar("Record", bound=ctypes.Structure)


def _listed(query: Callable[..., int], record: Type[Record]) -> List[Record]:
    count = ctypes.c_int()
    check(query(None, 0, ctypes.byref(count)))
    buffer = (record * max(count.value, 1))()
    check(query(buffer, count.value, ctypes.byref(count)))
    return list(buffer)[: count.value]


def markers() -> List[Marker]:
    """Every coded marker the current scene prints."""
    return [Marker(np.array(m.centre[:]), np.array(m.normal[:]), np.array(m.x_axis[:]), m.r0, m.r1, m.r2, m.code,
                   m.sectors) for m in _listed(_markers, _Marker)]


def circle_grids() -> List[CircleGrid]:
    """Every circle grid the current scene prints."""
    grids = []
    for index, g in enumerate(_listed(_grids, _CircleGrid)):
        centres = np.empty((g.rows, g.columns, 3))
        check(_centres(index, centres.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), centres.size))
        grids.append(CircleGrid(np.array(g.pose[:]).reshape(4, 4), g.spacing, g.radius, g.rows, g.columns, centres))
    return grids


def scene_triangles() -> Tuple[np.ndarray, np.ndarray]:
    """The current scene's surfaces as one soup of triangles in the world (mm), for a plain triangle ray
    caster: vertices (n, 3) float32 and triangles (m, 3) uint32, curved surfaces cut into flats within
    0.01 mm of them."""
    counts = (ctypes.c_size_t * 2)()
    check(_triangles(None, 0, None, 0, ctypes.byref(counts)))
    vertices = np.empty((counts[0], 3), np.float32)
    triangles = np.empty((counts[1], 3), np.uint32)
    check(_triangles(vertices.ctypes.data, vertices.size, triangles.ctypes.data, triangles.size, ctypes.byref(counts)))
    return vertices, triangles
