"""Devices and scene objects moved between captures, as on a robot: the captures, the truth and the
drift follow; a catalogue or scene loaded afterwards brings its own poses back."""
import numpy as np
import pytest

import zemb_virtual
from camera_fixtures import (ERROR_INVALID_ARGUMENT, ERROR_NOT_FOUND, X1_MINI, X2_PRO, captured, devices,  # noqa: F401
                             mini)
from synthetic import rotation
from zemb_virtual import ZembVirtualError
from zemb_virtual import cameras as hardware

LEFT = 1  # CameraID_Left


def turned(degrees_about_x, translation):
    moved = np.eye(4)
    moved[:3, :3], moved[:3, 3] = rotation([1, 0, 0], degrees_about_x), translation
    return moved


# The X1 Mini looking down from 450 mm (its catalogue pose), and moved: raised, lowered and tilted.
CATALOGUE_POSE = np.array([[1, 0, 0, 0], [0, -1, 0, 0], [0, 0, -1, 450], [0, 0, 0, 1]], dtype=float)
MOVES = [CATALOGUE_POSE @ turned(0, [0, 0, -40]), CATALOGUE_POSE @ turned(0, [25, -10, 30]),
         CATALOGUE_POSE @ turned(12, [0, 60, 0])]


def free_surface(world):
    """The world points over a patch of the work surface that no object of the built-in scene covers."""
    return np.linalg.norm(world[:, :2] - [0, 20], axis=1) < 12


@pytest.mark.parametrize("pose", MOVES)
def test_a_moved_device_measures_the_world_from_its_new_pose(zemb, mini, pose):
    hardware.set_device_pose(X1_MINI, pose)
    assert np.array(hardware.device_pose(X1_MINI)) == pytest.approx(pose, abs=1e-2)  # a little drift on top
    np.testing.assert_allclose(zemb_virtual.camera_pose(X1_MINI, LEFT), pose, atol=1e-12)
    assert mini.Capture() is True
    points = captured(zemb, mini)[0]
    # The noise-free render of the truth, put into the world: where nothing stands, the work surface, z = 0.
    render = zemb_virtual.render(X1_MINI, noisy=False)
    truth = np.array(render.point_map)
    render.release()
    world = truth.reshape(-1, 3) @ pose[:3, :3].T + pose[:3, 3]
    assert np.nanmedian(world[free_surface(world), 2]) == pytest.approx(0.0, abs=1e-6)
    # The capture agrees with it as closely as the camera's calibration allows (docs/catalogue.md).
    both = np.isfinite(points).all(axis=2) & np.isfinite(truth).all(axis=2)
    assert both.mean() > 0.5
    assert np.median(np.abs(points[both] - truth[both])) < 0.3


def test_drift_stays_on_top_of_a_moved_pose(devices):
    hardware.add_heat(X2_PRO, 10)
    at_catalogue = np.array(hardware.device_pose(X2_PRO))
    catalogue = np.array([[1, 0, 0, -120], [0, -1, 0, 0], [0, 0, -1, 800], [0, 0, 0, 1]], dtype=float)
    moved = catalogue @ turned(20, [10, 20, 30])
    hardware.set_device_pose(X2_PRO, moved)
    drift = np.linalg.inv(catalogue) @ at_catalogue
    np.testing.assert_allclose(np.array(hardware.device_pose(X2_PRO)), moved @ drift, atol=1e-6)
    hardware.set_device_pose(X2_PRO, None)
    np.testing.assert_allclose(np.array(hardware.device_pose(X2_PRO)), at_catalogue, atol=1e-6)


def test_a_loaded_catalogue_brings_its_poses_back(zemb, devices):
    hardware.set_device_pose(X1_MINI, MOVES[1])
    zemb.SystemShutdown()
    zemb_virtual.load_catalogue(None)
    assert zemb.SystemInit() is True
    np.testing.assert_allclose(zemb_virtual.camera_pose(X1_MINI, LEFT), CATALOGUE_POSE, atol=1e-12)


@pytest.mark.parametrize("pose, error, message", [
    (np.diag([1.0, 1.0, 2.0, 1.0]), ZembVirtualError, "not a rigid transform"),
    (np.diag([1.0, -1.0, 1.0, 1.0]), ZembVirtualError, "not a rigid transform"),  # a mirror
    (np.vstack([np.eye(4)[:3], [0, 0, 1, 1]]), ZembVirtualError, "not a rigid transform"),
    (np.eye(3), ValueError, "4 x 4"),
    (np.full((4, 4), np.nan), ValueError, "finite"),
])
def test_poses_that_are_no_rigid_motion_are_refused(devices, pose, error, message):
    for move in (lambda: hardware.set_device_pose(X1_MINI, pose), lambda: zemb_virtual.set_object_pose("box", pose)):
        with pytest.raises(error, match=message) as refused:
            move()
        if error is ZembVirtualError:
            assert refused.value.code == ERROR_INVALID_ARGUMENT
    np.testing.assert_allclose(zemb_virtual.camera_pose(X1_MINI, LEFT), CATALOGUE_POSE, atol=1e-12)


def test_unknown_devices_and_objects_are_named(devices):
    with pytest.raises(ZembVirtualError, match='"ZX9"') as unknown:
        hardware.set_device_pose("ZX9", np.eye(4))
    assert unknown.value.code == ERROR_NOT_FOUND
    with pytest.raises(ZembVirtualError, match='no object named "teapot"') as unknown:
        zemb_virtual.set_object_pose("teapot", np.eye(4))
    assert unknown.value.code == ERROR_NOT_FOUND


@pytest.fixture
def scene():
    yield
    zemb_virtual.load_scene(None)


@pytest.mark.parametrize("lift, tilt", [(20.0, 0.0), (35.0, 25.0)])
def test_a_moved_object_is_seen_where_it_went_and_its_print_moves_along(zemb, mini, scene, lift, tilt):
    board = turned(tilt, [-80, 60, 0.5 + lift])
    before = {m.code: m.centre for m in zemb_virtual.markers()}
    zemb_virtual.set_object_pose("marker board", board)
    after = {m.code: m for m in zemb_virtual.markers()}
    face = board @ np.array([0, 0, 0.5, 1])  # the printed face's centre
    for code, marker in after.items():
        assert abs((marker.centre - face[:3]) @ board[:3, 2]) < 1e-9  # on the moved face
        assert marker.normal == pytest.approx(board[:3, 2])
    assert np.linalg.norm(after[1].centre - after[12].centre) == pytest.approx(np.linalg.norm(before[1] - before[12]))
    assert mini.Capture() is True
    points = captured(zemb, mini)[0]
    world = points.reshape(-1, 3) @ CATALOGUE_POSE[:3, :3].T + CATALOGUE_POSE[:3, 3]
    # The other objects stayed: the work surface is still measured at z = 0 far from the board, less the
    # depth error the camera's calibration leaves there (docs/catalogue.md).
    table = np.nanmedian(world[free_surface(world), 2])
    assert table == pytest.approx(0.0, abs=0.6)
    # The board's face, read from the capture around the middle marker, is where it was put, against the
    # work surface measured beside it (the calibration's error moves both alike, along the camera's axis).
    near = np.linalg.norm(world[:, :2] - face[:2], axis=1) < 20
    assert np.nanmedian((world[near] - face[:3]) @ board[:3, 2]) == pytest.approx(table * board[2, 2], abs=0.05)
