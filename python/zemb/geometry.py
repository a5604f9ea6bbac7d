"""Small rigid-body geometry on NumPy shared by the tools on frames: poses as 4 x 4 matrices."""
from __future__ import annotations

from typing import Any

import numpy as np
import numpy.typing as npt

Array = npt.NDArray[Any]


def pose_matrix(rotation: Array, translation: Array) -> Array:
    """The 4 x 4 rigid transform x -> rotation x + translation."""
    pose = np.eye(4)
    pose[:3, :3] = rotation
    pose[:3, 3] = np.ravel(translation)
    return pose


def inverse_pose(pose: Array) -> Array:
    rotation = pose[:3, :3]
    return pose_matrix(rotation.T, -rotation.T @ pose[:3, 3])


def nearest_rotation(matrix: Array) -> Array:
    """The rotation closest to a 3 x 3 matrix (Frobenius norm), never a reflection."""
    u, _, vt = np.linalg.svd(matrix)
    return np.asarray(u @ np.diag([1.0, 1.0, np.sign(np.linalg.det(u @ vt))]) @ vt)


def rigid_fit(source: Array, target: Array) -> Array:
    """The rigid transform (4 x 4) that takes the (n, 3) `source` points closest to `target` in the least
    squares (Kabsch and Umeyama without scale)."""
    source_centre, target_centre = source.mean(axis=0), target.mean(axis=0)
    covariance = (target - target_centre).T @ (source - source_centre)
    rotation = nearest_rotation(covariance)
    return pose_matrix(rotation, target_centre - rotation @ source_centre)


def robust_rigid_fit(source: Array, target: Array, floor: float = 0.05) -> tuple[Array, Array]:
    """rigid_fit repeated without the pairs more than three robust deviations (and more than `floor`
    mm) off the fit, until none is left out anew; returns the pose and the mask of the pairs kept."""
    kept = np.ones(len(source), dtype=bool)
    for _ in range(10):  # a few rounds settle it; the bound stops pairs that would swap in and out
        pose = rigid_fit(source[kept], target[kept])
        residuals = np.linalg.norm(source @ pose[:3, :3].T + pose[:3, 3] - target, axis=1)
        deviation = 1.4826 * np.median(np.abs(residuals[kept] - np.median(residuals[kept])))
        inside = residuals <= max(np.median(residuals[kept]) + 3 * deviation, floor)
        if np.array_equal(inside, kept) or inside.sum() < 3:
            break
        kept = inside
    return pose, kept


def rotation_angle(rotation: Array) -> float:
    """The angle of a rotation matrix, radians; from both its cosine and its sine, so that small angles
    keep their precision (the arc cosine alone loses half the digits near 0)."""
    sine = np.linalg.norm([rotation[2, 1] - rotation[1, 2], rotation[0, 2] - rotation[2, 0],
                           rotation[1, 0] - rotation[0, 1]]) / 2
    return float(np.arctan2(sine, (np.trace(rotation) - 1) / 2))
