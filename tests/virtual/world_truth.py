"""The ground truth of the simulated world (zemb/virtual/world.h) through ctypes over the libZemb.so.1
that PyZemb loaded: camera poses, the printed markers and circle grids, the noise switch. Only what the
tool tests measure against."""
import ctypes

import numpy as np

from conftest import MODULE_DIR

_lib = ctypes.CDLL(str(MODULE_DIR / "libZemb.so.1"))


class Marker(ctypes.Structure):
    _fields_ = [("centre", ctypes.c_double * 3), ("normal", ctypes.c_double * 3), ("x_axis", ctypes.c_double * 3),
                ("r0", ctypes.c_double), ("r1", ctypes.c_double), ("r2", ctypes.c_double),
                ("code", ctypes.c_int32), ("sectors", ctypes.c_int32)]


class CircleGrid(ctypes.Structure):
    _fields_ = [("pose", ctypes.c_double * 16), ("spacing", ctypes.c_double), ("radius", ctypes.c_double),
                ("rows", ctypes.c_int32), ("columns", ctypes.c_int32)]


def _function(name, *argtypes):
    function = getattr(_lib, name)
    function.restype = ctypes.c_int
    function.argtypes = list(argtypes)
    return function


_camera_pose = _function("zemb_virtual_camera_pose", ctypes.c_char_p, ctypes.c_uint32, ctypes.POINTER(ctypes.c_double))
_markers = _function("zemb_virtual_markers", ctypes.POINTER(Marker), ctypes.c_int, ctypes.POINTER(ctypes.c_int))
_circle_grids = _function("zemb_virtual_circle_grids", ctypes.POINTER(CircleGrid), ctypes.c_int,
                          ctypes.POINTER(ctypes.c_int))
_circle_centres = _function("zemb_virtual_circle_centres", ctypes.c_int, ctypes.POINTER(ctypes.c_double), ctypes.c_int)
set_noise = _function("zemb_virtual_set_noise", ctypes.c_int)
set_seed = _function("zemb_virtual_set_seed", ctypes.c_uint64)


def _checked(status):
    assert status == 0, f"virtual interface refused: {status}"


def camera_pose(serial, camera=1):
    """4 x 4 transform of the camera's frame into the world (camera 1: left, 2: right)."""
    values = (ctypes.c_double * 16)()
    _checked(_camera_pose(serial.encode(), camera, values))
    return np.array(values).reshape(4, 4)


def markers():
    """{code: world centre} of every printed marker."""
    buffer, count = (Marker * 256)(), ctypes.c_int()
    _checked(_markers(buffer, 256, ctypes.byref(count)))
    return {m.code: np.array(m.centre) for m in buffer[:count.value]}


def circle_grid(index=0):
    """(grid record, world centres row by row)."""
    grids, count = (CircleGrid * 8)(), ctypes.c_int()
    _checked(_circle_grids(grids, 8, ctypes.byref(count)))
    grid = grids[index]
    values = (ctypes.c_double * (grid.rows * grid.columns * 3))()
    _checked(_circle_centres(index, values, len(values)))
    return grid, np.array(values).reshape(-1, 3)


def in_camera(world_points, pose):
    """World points in the frame of a camera at `pose`."""
    inverse = np.linalg.inv(pose)
    return np.asarray(world_points) @ inverse[:3, :3].T + inverse[:3, 3]


def project(points, matrix, distortion):
    """Pixels of camera-frame points through a camera matrix (9 values) and distortion k1 k2 p1 p2 k3."""
    fx, _, cx, _, fy, cy = matrix[:6]
    k1, k2, p1, p2, k3 = distortion
    points = np.asarray(points, float)
    x, y = points[..., 0] / points[..., 2], points[..., 1] / points[..., 2]
    r2 = x * x + y * y
    radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3))
    xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
    yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
    return np.stack([fx * xd + cx, fy * yd + cy], axis=-1)
