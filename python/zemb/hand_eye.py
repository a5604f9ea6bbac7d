"""Hand-eye calibration: where a camera sits on a robot's flange (eye-in-hand), or where a fixed camera
stands in the robot's base frame (eye-to-hand), from robot poses and the board poses the camera saw.

Park and Martin's closed form (rotations from the logarithms of the relative motions, then the
translation by linear least squares) starts a Levenberg-Marquardt refinement over all poses at once, of
the transform and of the board's fixed pose together, on points spread over the board."""
from __future__ import annotations

import dataclasses
from typing import Any, Sequence

import numpy as np
import numpy.typing as npt

from .geometry import inverse_pose, nearest_rotation, pose_matrix, rotation_angle

Array = npt.NDArray[Any]

# The residuals of the refinement are the distances between where two chains of poses put these board
# points (mm): the origin and 100 mm along each axis, so a rotation error weighs as it moves them.
BOARD_POINTS = np.array([[0, 0, 0], [100, 0, 0], [0, 100, 0], [0, 0, 100]], dtype=np.float64)


@dataclasses.dataclass(frozen=True)
class HandEyeResult:
    """`transform`: camera frame to flange frame (eye-in-hand) or to base frame (eye-to-hand), 4 x 4 in
    mm. `board`: the board's fixed pose found with it, board frame to base (eye-in-hand) or to flange
    (eye-to-hand). Per pose, how far the chain robot pose x transform x board pose lands from `board`:
    `rotation_residuals` in degrees and `translation_residuals` in mm."""
    transform: Array
    board: Array
    rotation_residuals: Array
    translation_residuals: Array


def calibrate_hand_eye(flange_poses: Sequence[Any], board_poses: Sequence[Any], eye_in_hand: bool = True) -> HandEyeResult:
    """The hand-eye transform from n >= 3 pairs of poses: the robot's flange-to-base poses and, taken at
    each, the board-to-camera pose the camera measured (zemb.board_pose). Eye-in-hand: the camera rides
    on the flange and the board stands still; eye-to-hand: the camera stands still and the board rides on
    the flange. ValueError for fewer than 3 pairs, poses that are not rigid 4 x 4 matrices, or motions
    that do not turn about two different axes (which leave the transform undetermined)."""
    if len(flange_poses) != len(board_poses):
        raise ValueError(f"{len(flange_poses)} robot poses but {len(board_poses)} board poses")
    if len(flange_poses) < 3:
        raise ValueError(f"hand-eye calibration needs at least 3 pairs of poses, not {len(flange_poses)}")
    robot = [_rigid(pose, "robot pose") for pose in flange_poses]
    seen = [_rigid(pose, "board pose") for pose in board_poses]
    # Eye-to-hand is eye-in-hand with the robot's poses inverted: base to flange instead.
    hands = robot if eye_in_hand else [inverse_pose(pose) for pose in robot]
    start = _park_martin(hands, seen)
    board_start = _mean_pose([hand @ start @ board for hand, board in zip(hands, seen)])
    transform, board = _refine(hands, seen, start, board_start)
    chains = [hand @ transform @ view for hand, view in zip(hands, seen)]
    rotation = np.array([np.degrees(rotation_angle(board[:3, :3].T @ chain[:3, :3])) for chain in chains])
    translation = np.array([np.linalg.norm(chain[:3, 3] - board[:3, 3]) for chain in chains])
    return HandEyeResult(transform, board, rotation, translation)


def _rigid(pose: Any, what: str) -> Array:
    matrix = np.asarray(pose, dtype=np.float64)
    if matrix.shape != (4, 4) or not np.isfinite(matrix).all():
        raise ValueError(f"a {what} is a finite 4 x 4 matrix, not {matrix.shape}")
    rotation = matrix[:3, :3]
    if (not np.allclose(rotation @ rotation.T, np.eye(3), atol=1e-6) or abs(np.linalg.det(rotation) - 1) > 1e-6
            or not np.allclose(matrix[3], [0, 0, 0, 1])):
        raise ValueError(f"a {what} is not a rigid transform")
    return matrix


def _log(rotation: Array) -> Array:
    """The rotation vector (axis times angle) of a rotation matrix."""
    angle = rotation_angle(rotation)
    if angle < 1e-12:
        return np.zeros(3)
    if np.pi - angle < 1e-6:  # near a half turn the antisymmetric part vanishes: the axis from R + I
        symmetric = (rotation + np.eye(3)) / 2
        axis = symmetric[:, int(np.argmax(np.diag(symmetric)))]
        return np.asarray(axis / np.linalg.norm(axis) * angle)
    skew = np.array([rotation[2, 1] - rotation[1, 2], rotation[0, 2] - rotation[2, 0], rotation[1, 0] - rotation[0, 1]])
    return np.asarray(skew * (angle / (2 * np.sin(angle))))


def _exp(vector: Array) -> Array:
    """The rotation matrix of a rotation vector (Rodrigues)."""
    angle = float(np.linalg.norm(vector))
    k = np.array([[0, -vector[2], vector[1]], [vector[2], 0, -vector[0]], [-vector[1], vector[0], 0]])
    if angle < 1e-12:
        return np.asarray(np.eye(3) + k)
    k /= angle
    return np.asarray(np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k)


def _park_martin(hands: list[Array], seen: list[Array]) -> Array:
    """AX = XB over the motions between consecutive poses and between each and the first."""
    pairs = [(i, j) for i in range(len(hands)) for j in range(i + 1, len(hands))]
    motions_a = [inverse_pose(hands[i]) @ hands[j] for i, j in pairs]
    motions_b = [seen[i] @ inverse_pose(seen[j]) for i, j in pairs]
    alphas = np.array([_log(a[:3, :3]) for a in motions_a])
    betas = np.array([_log(b[:3, :3]) for b in motions_b])
    if np.linalg.matrix_rank(alphas, tol=1e-3) < 2:
        raise ValueError("the robot poses turn about one axis only (or not at all): the hand-eye transform "
                         "is undetermined; turn the flange about two different axes")
    rotation = nearest_rotation(alphas.T @ betas)  # the sum of the outer products alpha beta^T
    # (R_A - I) t_X = R_X t_B - t_A for every motion, in the least squares.
    system = np.vstack([a[:3, :3] - np.eye(3) for a in motions_a])
    values = np.concatenate([rotation @ b[:3, 3] - a[:3, 3] for a, b in zip(motions_a, motions_b)])
    translation = np.linalg.lstsq(system, values, rcond=None)[0]
    return pose_matrix(rotation, translation)


def _mean_pose(poses: list[Array]) -> Array:
    return pose_matrix(nearest_rotation(np.sum([pose[:3, :3] for pose in poses], axis=0)),
                       np.mean([pose[:3, 3] for pose in poses], axis=0))


def _moved(pose: Array, step: Array) -> Array:
    """`pose` followed by the small motion `step` (rotation vector, translation) in its own frame."""
    return pose @ pose_matrix(_exp(step[:3]), step[3:])


def _residuals(hands: list[Array], seen: list[Array], transform: Array, board: Array) -> Array:
    inverse_board = inverse_pose(board)
    lifted = np.column_stack([BOARD_POINTS, np.ones(len(BOARD_POINTS))])
    return np.concatenate([((inverse_board @ hand @ transform @ view) @ lifted.T)[:3].T.ravel() - BOARD_POINTS.ravel()
                           for hand, view in zip(hands, seen)])


def _refine(hands: list[Array], seen: list[Array], transform: Array, board: Array) -> tuple[Array, Array]:
    """Levenberg-Marquardt over the transform and the board pose (12 parameters), Jacobian by central
    differences."""
    def cost(x: Array) -> Array:
        return _residuals(hands, seen, _moved(transform, x[:6]), _moved(board, x[6:]))

    damping = 1e-3
    current = cost(np.zeros(12))
    for _ in range(50):
        step = 1e-6
        jacobian = np.column_stack([(cost(step * e) - cost(-step * e)) / (2 * step) for e in np.eye(12)])
        normal = jacobian.T @ jacobian
        gradient = jacobian.T @ current
        while True:
            delta = -np.linalg.solve(normal + damping * np.diag(np.diag(normal) + 1e-12), gradient)
            trial = cost(delta)
            if trial @ trial < current @ current:
                transform, board = _moved(transform, delta[:6]), _moved(board, delta[6:])
                current, damping = trial, max(damping / 10, 1e-12)
                break
            damping *= 10
            if damping > 1e12:
                return transform, board
        if np.linalg.norm(delta) < 1e-12:
            break
    return transform, board
