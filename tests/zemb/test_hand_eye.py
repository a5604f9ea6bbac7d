"""Hand-eye calibration: exact on exact poses, refused where undetermined, and on the virtual library
a camera on a robot (the example) and a board on a robot before a fixed camera, against the truth."""
import re
import subprocess
import sys

import numpy as np
import pytest

import zemb
import zemb_virtual
from conftest import ROOT, X1_SERIAL, child_environment
from zemb.geometry import inverse_pose, pose_matrix, rotation_angle


def turn(vector):
    """The rotation of a rotation vector (radians)."""
    angle = np.linalg.norm(vector)
    if angle == 0:
        return np.eye(3)
    k = np.array([[0, -vector[2], vector[1]], [vector[2], 0, -vector[0]], [-vector[1], vector[0], 0]]) / angle
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


def errors(found, truth):
    return np.degrees(rotation_angle(found[:3, :3].T @ truth[:3, :3])), np.linalg.norm(found[:3, 3] - truth[:3, 3])


HAND_EYE = pose_matrix(turn([0.1, -0.2, 0.3]), np.array([30.0, -20.0, 120.0]))
FIXED = pose_matrix(turn([0.0, 0.1, 2.0]), np.array([500.0, 100.0, 0.0]))


def robot_poses(count, seed, spread=0.4):
    rng = np.random.default_rng(seed)
    return [pose_matrix(turn(rng.normal(0, spread, 3)), rng.normal(0, 200, 3)) for _ in range(count)]


def seen_boards(flanges, eye_in_hand):
    # Eye-in-hand: the board stands at FIXED in the base; eye-to-hand: the camera stands at HAND_EYE in the
    # base and the board rides at FIXED on the flange.
    if eye_in_hand:
        return [inverse_pose(flange @ HAND_EYE) @ FIXED for flange in flanges]
    return [inverse_pose(HAND_EYE) @ flange @ FIXED for flange in flanges]


@pytest.mark.parametrize("eye_in_hand", [True, False])
@pytest.mark.parametrize("count, seed", [(3, 1), (10, 2), (25, 3)])
def test_exact_poses_give_the_transform_exactly(eye_in_hand, count, seed):
    flanges = robot_poses(count, seed)
    result = zemb.calibrate_hand_eye(flanges, seen_boards(flanges, eye_in_hand), eye_in_hand=eye_in_hand)
    np.testing.assert_allclose(result.transform, HAND_EYE, atol=1e-8)
    np.testing.assert_allclose(result.board, FIXED, atol=1e-8)
    assert result.rotation_residuals.shape == result.translation_residuals.shape == (count,)
    assert result.rotation_residuals.max() < 1e-8 and result.translation_residuals.max() < 1e-8


@pytest.mark.parametrize("degrees, millimetres", [(0.01, 0.02), (0.05, 0.1)])
def test_measurement_noise_shows_in_the_residuals(degrees, millimetres):
    rng = np.random.default_rng(7)
    flanges = robot_poses(15, 4)
    seen = [board @ pose_matrix(turn(rng.normal(0, np.radians(degrees), 3)), rng.normal(0, millimetres, 3))
            for board in seen_boards(flanges, True)]
    result = zemb.calibrate_hand_eye(flanges, seen)
    rotation_error, translation_error = errors(result.transform, HAND_EYE)
    assert rotation_error < 2 * degrees and translation_error < 20 * millimetres
    assert degrees / 3 < np.median(result.rotation_residuals) < 3 * degrees


def test_undetermined_or_malformed_poses_are_refused():
    flanges = robot_poses(6, 5)
    boards = seen_boards(flanges, True)
    about_z = [pose_matrix(turn([0, 0, 0.3 * i]), np.array([10.0 * i, 0, 0])) for i in range(6)]
    cases = [
        ((flanges[:2], boards[:2]), "at least 3 pairs"),
        ((flanges, boards[:5]), "6 robot poses but 5 board poses"),
        ((about_z, seen_boards(about_z, True)), "one axis only"),
        ((flanges[:5] + [np.eye(3)], boards), "4 x 4"),
        ((flanges[:5] + [np.diag([1.0, 1.0, -1.0, 1.0])], boards), "not a rigid transform"),
    ]
    for (robot, seen), message in cases:
        with pytest.raises(ValueError, match=message):
            zemb.calibrate_hand_eye(robot, seen)


def test_the_example_finds_the_camera_on_the_flange(tmp_path):
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "hand_eye.py")], cwd=tmp_path,
                            env=child_environment(), capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr
    found = re.search(r"within ([\d.]+) degrees and ([\d.]+) mm of the truth", result.stdout)
    assert found, result.stdout
    # Within what the camera's calibration errors leave in the board poses it measures (docs/catalogue.md).
    assert float(found.group(1)) < 0.05 and float(found.group(2)) < 0.8
    from PIL import Image

    picture = np.asarray(Image.open(tmp_path / "out" / "hand_eye.png"))
    assert picture.shape == (480, 960, 3)
    for panel in (picture[:, :480], picture[:, 480:]):  # both views show the ten cameras (red dots)
        red = (panel[..., 0] == 255) & (panel[..., 1] == 80)
        assert red.sum() >= 10 * 25 * 0.5


@pytest.fixture
def board_on_a_robot(system):
    yield
    zemb_virtual.load_scene(None)


def test_a_board_on_the_robot_before_a_fixed_camera(board_on_a_robot):
    """Eye-to-hand: the built-in board moved by the flange before the X1 Mini at its catalogue pose."""
    face_in_box = pose_matrix(np.eye(3), np.array([0, 0, 0.5]))
    board_on_flange = pose_matrix(turn([0.2, 0.1, -0.4]), np.array([15.0, -10.0, 60.0]))  # face in flange
    camera_in_base = np.array(zemb_virtual.camera_pose(X1_SERIAL, 1))
    flanges, seen = [], []
    with zemb.open_x1(X1_SERIAL) as camera:
        for i in range(10):
            tilt = turn(np.radians([18 * np.cos(i), 18 * np.sin(1.7 * i), 40 * np.sin(0.9 * i)]))
            face = pose_matrix(tilt, np.array([-60.0 + 8 * (i % 3), 40.0 + 6 * (i % 4), 20.0 + 5 * (i % 5)]))
            flange = face @ inverse_pose(board_on_flange)
            zemb_virtual.set_object_pose("marker board", face @ inverse_pose(face_in_box))
            flanges.append(flange)
            seen.append(zemb.board_pose(zemb.capture(camera)))
    result = zemb.calibrate_hand_eye(flanges, seen, eye_in_hand=False)
    rotation_error, translation_error = errors(result.transform, camera_in_base)
    # Within what the camera's calibration errors leave in the board poses it measures (docs/catalogue.md).
    assert rotation_error < 0.05 and translation_error < 0.8
    board_rotation_error, board_translation_error = errors(result.board, board_on_flange)
    assert board_rotation_error < 0.05 and board_translation_error < 0.8
