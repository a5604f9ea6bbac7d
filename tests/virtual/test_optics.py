"""A device reports its factory calibration, not its optics: the renderer sees through the true optics
(the reported calibration less the catalogue's calibration errors, moved by the device's heat), the
camera triangulates with what it reports, and zemb_virtual tells the truth."""
import json

import numpy as np
import pytest

import zemb_virtual as zv
from camera_fixtures import restore
from camera_model import X1_MINI_LEFT, project, true_camera
from zemb_virtual import cameras as hardware

SERIAL = "ZX1M9901E001"
BASE = {
    "name": "Zemb X1 Mini", "serial_number": SERIAL, "factory_date": "2021-03-17", "port": "USB3.0 bus 2 port 4",
    "port_type": "USB", "board_model": 3, "firmware_version": "2.4.1", "support_x1": True, "support_x2": False,
    "protective_cover": False, "projector_colors": ["Blue"], "capture_modes": ["Fast", "Normal"],
    "working_distance_mm": [300, 600], "pose_in_world": [[1, 0, 0, 0], [0, -1, 0, 0], [0, 0, -1, 450], [0, 0, 0, 1]],
}
LEFT = {"resolution": [1280, 1024], "fx": 1851.6, "fy": 1850.9, "cx": 639.2, "cy": 511.7,
        "distortion": [-0.0724, 0.1103, 0.00031, -0.00022, -0.0197]}
ERRORS = {
    "none": ({}, {}),
    "intrinsics": ({"fx": 0.31, "fy": 0.27, "cx": 0.12, "cy": -0.09}, {}),
    "distortion": ({"distortion": [0.0008, -0.0012, 0.00004, -0.00002, 0.0006]}, {}),
    "projector": ({}, {"fx": 0.36, "cx": -0.14, "rotation_mrad": [0.02, -0.03, 0.012], "translation_mm": [0.015, -0.01, 0.02]}),
}


@pytest.fixture
def device(zemb, tmp_path):
    """A system whose only device is an X1 Mini with the calibration errors asked for."""
    def load(camera_error, projector_error):
        entry = dict(BASE, cameras={"left": dict(LEFT, calibration_error=camera_error)})
        if projector_error:
            entry["projector_calibration_error"] = projector_error
        path = tmp_path / "devices.json"
        path.write_text(json.dumps({"version": 1, "devices": [entry]}))
        zv.load_catalogue(path)
        assert zemb.SystemInit() is True
        restore(SERIAL)

    yield load
    zemb.SystemShutdown()
    zv.load_catalogue(None)


def pixels_grid(step=64):
    u, v = np.meshgrid(np.arange(0, 1280, step) + 0.5, np.arange(0, 1024, step) + 0.5)
    return np.stack([u.ravel(), v.ravel()], axis=-1)


def reprojection_rms(reported, true, depth=450.0):
    """RMS over the image of where the true camera sees the points the reported one puts at each pixel."""
    import cv2

    pixels = pixels_grid()
    k = np.array([[reported["fx"], 0, reported["cx"]], [0, reported["fy"], reported["cy"]], [0, 0, 1]])
    rays = cv2.undistortPoints(pixels.reshape(-1, 1, 2), k, np.array(reported["k"])).reshape(-1, 2)
    points = np.concatenate([rays * depth, np.full((len(rays), 1), depth)], axis=1)
    return np.sqrt(np.mean(np.sum((project(true, points) - pixels) ** 2, axis=1)))


@pytest.mark.parametrize("name", list(ERRORS))
def test_the_true_optics_are_the_reported_calibration_less_its_errors(zemb, device, name):
    camera_error, projector_error = ERRORS[name]
    device(camera_error, projector_error)
    camera = zemb.X1.Create(zemb.SystemFindDevice(SERIAL))
    assert camera.Open() is True
    _, k, distortion = camera.GetIntrinsicParameters()
    true = true_camera(SERIAL)
    assert k == pytest.approx([LEFT["fx"], 0, LEFT["cx"], 0, LEFT["fy"], LEFT["cy"], 0, 0, 1])  # as reported
    for key in ("fx", "fy", "cx", "cy"):
        assert true[key] == pytest.approx(LEFT[key] - camera_error.get(key, 0), abs=1e-12)
    np.testing.assert_allclose(true["k"], np.subtract(LEFT["distortion"], camera_error.get("distortion", [0] * 5)),
                               atol=1e-15)
    rms = reprojection_rms(X1_MINI_LEFT, true)
    if camera_error:
        assert 0.02 <= rms <= 0.5
    else:
        assert rms < 1e-6


@pytest.mark.parametrize("heat", [10, 20, 40])
def test_warming_lengthens_the_projector_baseline_while_the_report_stays(zemb, device, heat):
    device({}, {})
    camera = zemb.X1.Create(zemb.SystemFindDevice(SERIAL))
    assert camera.Open() is True
    reported = camera.GetExtrinsicMatrix()
    _, cold = zv.projector_optics(SERIAL)
    hardware.add_heat(SERIAL, heat)
    warmed = hardware.device_heat(SERIAL)
    _, warm = zv.projector_optics(SERIAL)
    assert camera.GetExtrinsicMatrix() == reported
    np.testing.assert_allclose(warm[:3, :3], cold[:3, :3], atol=0)
    np.testing.assert_allclose(warm[:3, 3], cold[:3, 3] * (1 + 23e-6 * warmed), rtol=1e-9)  # the heat cools meanwhile
    # Where the warm projector casts the points the cold one cast at mid distance: its pixels move.
    matrix, _ = zv.projector_optics(SERIAL)
    points = np.concatenate([pixels_grid(128) - [640, 512], np.full((80, 1), 450.0)], axis=1) * [0.25, 0.25, 1]

    def cast(pose):
        local = (points - pose[:3, 3]) @ pose[:3, :3]
        return local[:, :2] / local[:, 2:] * [matrix[0, 0], matrix[1, 1]]

    moved = np.sqrt(np.mean(np.sum((cast(warm) - cast(cold)) ** 2, axis=1)))
    assert moved >= 0.01 * heat / 20


@pytest.mark.parametrize("name", list(ERRORS))
def test_point_maps_are_triangulated_with_the_reported_calibration(zemb, device, tmp_path, name):
    """A plane 450 mm below the camera, noise off: the capture against the truth the renderer's own
    triangulation with the true optics gives. Without errors they agree exactly; with them the camera
    measures the plane as its calibration allows: a few hundredths of a millimetre off."""
    device(*ERRORS[name])
    path = tmp_path / "plane.json"
    path.write_text(json.dumps({"version": 1, "objects": [
        {"kind": "plane", "position": [0, 0, 0], "size": [0, 0], "surface": {"albedo": 0.55}}]}))
    zv.load_scene(path)
    zv.set_noise(False)
    try:
        truth = zv.render(SERIAL)
        true_points = np.array(truth.point_map)[..., :3].copy()
        truth.release()
        camera = zemb.X1.Create(zemb.SystemFindDevice(SERIAL))
        assert camera.Open() is True
        options = zemb.X1_CaptureOptions()
        options.use_auto_noise_removal = False
        assert camera.Capture(options) is True
        points = np.array(camera.GetPointMap())
    finally:
        zv.set_noise(True)
        zv.load_scene(None)
    both = np.isfinite(points[..., 2]) & np.isfinite(true_points[..., 2])
    assert both.mean() > 0.9
    error = np.linalg.norm(points[both] - true_points[both], axis=1)
    if name == "none":
        assert error.max() < 1e-6
    else:
        assert 0.003 < np.median(error) < 0.3
