"""The tools on captures of the simulated world, measured against its ground truth: the marker board and
the circle-grid plate of the built-in scene seen by the X1 Mini and the X2 Pro."""
import json

import numpy as np
import pytest

import synthetic as s
import zemb_virtual as zv
from camera_fixtures import X1_MINI, X2_PRO, devices, open_camera, restore  # noqa: F401 (fixture)
from camera_model import project, to_camera, true_camera
from zemb_virtual import cameras as hardware



def capture(zemb, serial):
    """(image, points, camera matrix, distortion) of one capture, copied out of the library."""
    camera = open_camera(zemb, serial)
    if serial == X2_PRO:
        assert camera.OpenProtectiveCoverAsync() is True
        hardware.advance_clock(2)
    assert camera.Capture() is True, zemb.GetLastErrorMessage()
    _, matrix, distortion = camera.GetIntrinsicParameters()
    shot = (np.asarray(camera.GetImage()).copy(), np.asarray(camera.GetPointMap()).copy(), matrix, distortion)
    zemb.X1.Destroy(camera)
    return shot


@pytest.fixture(scope="module")
def world(zemb):
    """Noise-free and noisy captures of both devices, the poses of their cameras and the printed truth."""
    assert zemb.SystemInit() is True
    try:
        zv.set_noise(False)
        shots = {serial: capture(zemb, serial) for serial in (X1_MINI, X2_PRO)}
        zv.set_noise(True)
        zv.set_seed(7)
        noisy = {serial: capture(zemb, serial) for serial in (X1_MINI, X2_PRO)}
        poses = {serial: zv.camera_pose(serial) for serial in (X1_MINI, X2_PRO)}
        optics = {serial: true_camera(serial) for serial in (X1_MINI, X2_PRO)}
        yield {"clean": shots, "noisy": noisy, "poses": poses, "optics": optics, "markers": {m.code: m.centre for m in zv.markers()},
               "grid": zv.circle_grids()[0]}
    finally:
        for serial in (X1_MINI, X2_PRO):
            restore(serial)
        zemb.SystemShutdown()


def marker_errors(zemb, world, serial, shots="clean"):
    """Each found marker's distance (px) from where the camera's true optics see its centre."""
    image = world[shots][serial][0]
    lens = world["optics"][serial]
    pixels = {code: project(lens, to_camera(world["poses"][serial], centre))
              for code, centre in world["markers"].items()}
    found = zemb.DetectCodedCircleMarker(image, zemb.CodedCircleMarkerType())
    return {m.code: float(np.hypot(m.x - pixels[m.code][0], m.y - pixels[m.code][1])) if m.code in pixels
            else np.inf for m in found}


def rms(values):
    return float(np.sqrt(np.mean(np.square(list(values)))))


@pytest.mark.parametrize("serial", [X1_MINI, X2_PRO])
def test_every_marker_found_at_its_true_centre(system, world, serial):
    clean, noisy = marker_errors(system, world, serial), marker_errors(system, world, serial, "noisy")
    # Every printed code, and nothing else: no false code on the scene's objects and textures.
    assert sorted(clean) == sorted(noisy) == sorted(world["markers"])
    assert rms(clean.values()) <= 0.02
    assert rms(noisy.values()) <= 0.05


def test_two_camera_transform_between_the_x1_mini_and_the_x2_pro(system, world):
    first = s.to_library(system, *world["clean"][X1_MINI][:2])
    second = s.to_library(system, *world["clean"][X2_PRO][:2])
    status, rotation, translation = system.GetTwoCameraTransformByCodedCircleMarker(
        first[1], first[0], second[1], second[0], system.CodedCircleMarkerType())
    assert status == 0, system.GetLastErrorMessage()
    expected = np.linalg.inv(world["poses"][X1_MINI]) @ world["poses"][X2_PRO]
    # As closely as the two devices' point maps, each with its calibration's errors, place the markers.
    assert s.rotation_angle(rotation, expected[:3, :3]) < 0.06 and np.linalg.norm(translation - expected[:3, 3]) < 1.5


@pytest.mark.parametrize("calibrated", [False, True])
@pytest.mark.parametrize("shots", ["clean", "noisy"])
def test_accuracy_on_the_plate(system, world, calibrated, shots):
    image, points, matrix, distortion = world[shots][X1_MINI]
    grid = world["grid"]
    calibration = (matrix, distortion) if calibrated else ()
    status, centres_2d, centres_3d, spacing_error, flatness = system.TestAccuracy(
        *s.to_library(system, image, points), *calibration, grid.columns, grid.rows, grid.spacing)
    assert status == 0, system.GetLastErrorMessage()
    expected = to_camera(world["poses"][X1_MINI], grid.centres.reshape(-1, 3))
    np.testing.assert_allclose(np.reshape(centres_2d, (-1, 2)), project(world["optics"][X1_MINI], expected), atol=0.05)
    # The point map's depths carry the calibration's error (docs/catalogue.md): the centres against the
    # truth, and against it moved by their mean error, which the plate's spacing and flatness do not see.
    centres = np.reshape(centres_3d, (-1, 3))
    offset = np.mean(centres - expected, axis=0)
    assert np.abs(centres - expected).max() < 0.6
    if shots == "clean":
        np.testing.assert_allclose(centres - offset, expected, atol=0.03)
        assert spacing_error < 0.02 and flatness < 0.002
    else:
        np.testing.assert_allclose(centres - offset, expected, atol=0.1)
        assert 0 < spacing_error < 0.05 and 0 < flatness < 0.05


def test_external_point_map_with_the_own_calibration(system, world):
    image, points, matrix, distortion = world["noisy"][X1_MINI]
    _, point_map = s.to_library(system, image, points)
    height, width = points.shape[:2]
    made = system.GetExternalCameraPointMap(point_map, width, height, matrix, distortion, list(np.eye(4).ravel()))
    np.testing.assert_array_equal(np.asarray(made), points)


# The built-in board (codes 1 to 12, 3 rows of 4 at 28 mm, dot radius 3 mm) moved between the views, so
# that they span depth and angle: flat on the surface, tilted 35 degrees towards the cameras and raised,
# tilted 35 degrees across them and raised further.
BOARD_VIEWS = [([1, 0, 0], 0, [-80, 60, 0.5]), ([1, 0.3, 0], 35, [-40, 30, 60]), ([0.2, 1, 0], -35, [-50, 50, 100])]


def board_scene(axis, degrees, centre):
    pose = np.eye(4)
    pose[:3, :3], pose[:3, 3] = s.rotation(axis, degrees), centre
    markers = [{"code": 1 + i, "position": [-42 + 28 * (i % 4), 28 - 28 * (i // 4)], "angle_deg": 23 * i}
               for i in range(12)]
    return {"version": 1, "objects": [
        {"kind": "plane", "position": [0, 0, 0], "size": [1200, 1000], "surface": {"albedo": 0.55, "texture": 0.04}},
        {"kind": "marker_board", "pose": pose.tolist(), "size": [128, 96, 1], "dot_radius": 3, "markers": markers}]}


@pytest.fixture
def board_views(world, tmp_path):
    """Noise-free renders of the X2 Pro (the 3-D camera) and the X1 Mini (the external one) of the board
    in each of its poses; the built-in scene comes back afterwards."""
    renders = []
    try:
        for i, view in enumerate(BOARD_VIEWS):
            path = tmp_path / f"board{i}.json"
            path.write_text(json.dumps(board_scene(*view)))
            zv.load_scene(path)
            renders.append((zv.render(X2_PRO), zv.render(X1_MINI)))
        yield renders
    finally:
        zv.load_scene(None)
        for pro, mini in renders:
            pro.release()
            mini.release()


def test_external_extrinsic_of_the_x1_mini_seen_from_the_x2_pro(system, world, board_views):
    # The external camera's calibration as exact as its renders: its true optics.
    lens = world["optics"][X1_MINI]
    matrix = [lens["fx"], 0, lens["cx"], 0, lens["fy"], lens["cy"], 0, 0, 1]
    distortion = list(lens["k"])
    views = []
    for pro, mini in board_views:
        views += [pro.image, pro.point_map, np.asarray(mini.image)]  # the render is Mono8
    found, values, rms_px = system.GetExternalCameraExtrinsicMatrix(*views, 1280, 1024, matrix, distortion)
    assert found is True, system.GetLastErrorMessage()
    extrinsic = np.reshape(values, (4, 4))
    expected = np.linalg.inv(world["poses"][X1_MINI]) @ world["poses"][X2_PRO]
    assert s.rotation_angle(extrinsic[:3, :3], expected[:3, :3]) < 0.01
    assert np.linalg.norm(extrinsic[:3, 3] - expected[:3, 3]) < 0.05
    assert rms_px < 0.05


def test_compensation_of_thermal_drift(devices):
    zemb = devices
    zv.set_noise(False)
    camera = open_camera(zemb, X1_MINI)
    try:
        assert camera.Capture() is True
        compensator = zemb.Compensator_FixedMarkers()
        assert compensator.Initialize(camera.GetPointMap(), camera.GetImage(), 6) == 12
        cold = np.array(hardware.device_pose(X1_MINI))
        hardware.add_heat(X1_MINI, 15)
        warm = np.array(hardware.device_pose(X1_MINI))
        assert camera.Capture() is True
        drifted = np.asarray(camera.GetPointMap()).copy()
        updated, residual = compensator.Update(camera.GetPointMap(), camera.GetImage())
        # The markers fix the device's rigid drift; what is left is the warm optics' own: the projector's
        # baseline, 15 degrees longer by 23 ppm each, lengthens every depth the camera, which triangulates
        # with its cold calibration, measures, by up to 0.16 mm over the markers' spread of depth.
        assert updated is True and residual < 0.02
        applied, point_map = compensator.Apply(camera.GetPointMap())
        assert applied is True
        # Where the cold device would have measured each drifted point.
        back = np.linalg.inv(cold) @ warm
        valid = np.isfinite(drifted[..., 2])
        expected = drifted[valid] @ back[:3, :3].T + back[:3, 3]
        assert np.abs(drifted[valid] - expected).max() > 0.1  # the drift is there to compensate
        left = np.abs(np.asarray(point_map)[valid] - expected)
        assert np.median(left) < 0.04 and left.max() < 0.2
    finally:
        zv.set_noise(True)
