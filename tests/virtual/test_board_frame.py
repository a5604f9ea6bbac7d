"""The calibration board's frame of a capture (CoordinateSelect_CaliBoard) is what the capture measures:
the board whose markers are readable in its own image, placed by its own points, with their noise."""
import json

import numpy as np
import pytest

import zemb_virtual
from camera_fixtures import ERROR_NOT_FOUND, X1_MINI, devices, last_error, mini, truth  # noqa: F401 (fixtures)
from zemb_virtual import cameras as hardware

THICKNESS = 1.0


def pose(degrees_about_x, centre):
    angle = np.radians(degrees_about_x)
    matrix = np.eye(4)
    matrix[1:3, 1:3] = [[np.cos(angle), -np.sin(angle)], [np.sin(angle), np.cos(angle)]]
    matrix[:3, 3] = centre
    return matrix


def along_normal(matrix, offset):
    moved = matrix.copy()
    moved[:3, 3] += matrix[:3, 2] * offset
    return moved


# The board the X1 Mini sees (tilted 10 degrees, codes 1 to 12) and one far outside its view (13 to 24).
IN_VIEW = pose(10, [-30, 20, 12])
OUT_OF_VIEW = pose(0, [700, 0, THICKNESS / 2])


def board(matrix, first_code):
    markers = [{"code": first_code + i, "position": [-42 + 28 * (i % 4), 28 - 28 * (i // 4)], "angle_deg": 23 * i}
               for i in range(12)]
    return {"kind": "marker_board", "pose": matrix.tolist(), "size": [128, 96, THICKNESS], "dot_radius": 3,
            "markers": markers}


# A thin light sheet 0.1 mm over the board's face: every marker covered, the board's shape unchanged.
COVER = {"kind": "box", "pose": along_normal(IN_VIEW, THICKNESS / 2 + 0.3).tolist(), "size": [130, 98, 0.4],
         "surface": {"albedo": 0.85}}
GROUND = {"kind": "plane", "position": [0, 0, 0], "size": [1200, 1000], "surface": {"albedo": 0.55, "texture": 0.04}}


@pytest.fixture
def scene(tmp_path, devices):
    def load(objects):
        path = tmp_path / "scene.json"
        path.write_text(json.dumps({"version": 1, "objects": [GROUND] + objects}))
        zemb_virtual.load_scene(path)
    yield load
    zemb_virtual.load_scene(None)


def board_frame_capture(zemb, camera):
    transform = zemb.X1_CustomTransformOptions()
    transform.coordinate_select = zemb.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard
    transform.SetTransform(np.eye(4))
    assert camera.SetCustomTransformation(transform) is True
    hardware.add_heat(X1_MINI, -1000)  # no drift: the truth below is the catalogue pose's
    options = zemb.X1_CaptureOptions()
    options.use_auto_noise_removal = False
    return camera.Capture(options)


def rigid_fit(source, target):
    """The rotation and translation taking `source` (n, 3) onto `target` by least squares."""
    mean_s, mean_t = source.mean(axis=0), target.mean(axis=0)
    u, _, vt = np.linalg.svd((source - mean_s).T @ (target - mean_t))
    rotation = (u @ np.diag([1, 1, np.linalg.det(u @ vt)]) @ vt).T
    return rotation, mean_t - rotation @ mean_s


@pytest.mark.parametrize("objects", [[board(IN_VIEW, 1), board(OUT_OF_VIEW, 13)],
                                     [board(OUT_OF_VIEW, 13), board(IN_VIEW, 1)]],
                         ids=["readable board first", "readable board second"])
def test_the_readable_board_is_found_with_the_measurement_error(zemb, mini, scene, objects):
    assert zemb_virtual.noise_enabled()
    scene(objects)
    assert board_frame_capture(zemb, mini) is True, zemb.GetLastErrorMessage()
    in_board = np.array(mini.GetPointMap())
    in_camera, _ = truth(X1_MINI)  # noise-free, the camera's frame
    both = np.isfinite(in_board[..., 2]) & np.isfinite(in_camera[..., 2])
    rotation, translation = rigid_fit(in_camera[both], in_board[both])
    face = along_normal(IN_VIEW, THICKNESS / 2)
    expected = np.linalg.inv(face) @ zemb_virtual.camera_pose(X1_MINI)
    angle = np.degrees(np.arccos(np.clip((np.trace(rotation.T @ expected[:3, :3]) - 1) / 2, -1, 1)))
    offset = np.linalg.norm(translation - expected[:3, 3])
    assert angle < 0.05 and offset < 0.2


def test_covered_markers_leave_no_board_to_find(zemb, mini, scene):
    scene([board(IN_VIEW, 1), COVER])
    before = np.array(mini.GetPointMap())
    assert board_frame_capture(zemb, mini) is False
    code, message = last_error(zemb)
    assert code == ERROR_NOT_FOUND
    assert message.startswith("X1::Capture: the marker board is not in view: 0 coded markers read")
    np.testing.assert_array_equal(np.array(mini.GetPointMap()), before)
