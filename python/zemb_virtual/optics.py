"""The true optics of the virtual devices: what their renders see through, at each device's present heat.
A device reports its factory calibration (GetIntrinsicParameters and the like), which differs from these
by the calibration's errors and does not follow them as the device warms."""
from __future__ import annotations

import ctypes
from typing import Tuple

import numpy as np
import PyZemb

from ._library import Pose, check, function, text

_Matrix = ctypes.c_double * 9
_Distortion = ctypes.c_double * 5
_camera_optics = function("zemb_virtual_camera_optics", ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32, _Matrix,
                          _Distortion)
_projector_optics = function("zemb_virtual_projector_optics", ctypes.c_int, ctypes.c_char_p, _Matrix, Pose)
_stereo_pose = function("zemb_virtual_stereo_pose", ctypes.c_int, ctypes.c_char_p, Pose)


def camera_optics(serial_number: str, camera: PyZemb.CameraID = PyZemb.CameraID_Left) -> Tuple[np.ndarray, np.ndarray]:
    """(camera matrix 3 x 3, distortion (5,): k1 k2 p1 p2 k3) the renderer uses for this camera now."""
    matrix, distortion = _Matrix(), _Distortion()
    check(_camera_optics(text(serial_number), int(camera), matrix, distortion))
    return np.array(matrix[:]).reshape(3, 3), np.array(distortion[:])


def projector_optics(serial_number: str) -> Tuple[np.ndarray, np.ndarray]:
    """(projector matrix 3 x 3, 4 x 4 pose of the projector's frame in the left camera's) now."""
    matrix, pose = _Matrix(), Pose()
    check(_projector_optics(text(serial_number), matrix, pose))
    return np.array(matrix[:]).reshape(3, 3), np.array(pose[:]).reshape(4, 4)


def stereo_pose(serial_number: str) -> np.ndarray:
    """4 x 4 pose of a stereo device's right camera frame in its left camera's frame, now."""
    pose = Pose()
    check(_stereo_pose(text(serial_number), pose))
    return np.array(pose[:]).reshape(4, 4)
