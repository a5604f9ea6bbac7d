"""The built-in devices report what a good factory calibration leaves: close to their true optics but not
them. Their reprojection differences, what warmth moves while the report stays, and the depth and scale
errors the reported calibration leaves in their measurements, against the truth."""
import json

import numpy as np
import pytest

import zemb_virtual as zv
from camera_fixtures import open_camera, restore
from camera_model import X1_MINI, X2_PRO, from_intrinsics, project, true_camera
from zemb_virtual import cameras as hardware

CAMERAS = [(X1_MINI, "CameraID_Left"), (X2_PRO, "CameraID_Left"), (X2_PRO, "CameraID_Right")]
SIZES = {X1_MINI: (1280, 1024), X2_PRO: (2048, 1536)}


def cool(serial):
    hardware.add_heat(serial, -1000)


def reprojection_rms(seen_by, through, size, depth):
    """RMS (px) over a grid of the image of where `through` sees the points `seen_by` puts at each pixel,
    `depth` mm out (both in project()'s form)."""
    import cv2

    w, h = size
    u, v = np.meshgrid(np.linspace(0, w - 1, 20), np.linspace(0, h - 1, 16))
    pixels = np.stack([u.ravel(), v.ravel()], axis=-1)
    k = np.array([[seen_by["fx"], 0, seen_by["cx"]], [0, seen_by["fy"], seen_by["cy"]], [0, 0, 1]])
    rays = cv2.undistortPoints(pixels.reshape(-1, 1, 2), k, np.array(seen_by["k"])).reshape(-1, 2)
    points = np.concatenate([rays * depth, np.full((len(rays), 1), depth)], axis=1)
    return float(np.sqrt(np.mean(np.sum((project(through, points) - pixels) ** 2, axis=1))))


def reported_camera(zemb, serial, camid):
    camera = open_camera(zemb, serial, getattr(zemb.CameraID, camid))
    _, matrix, distortion = camera.GetIntrinsicParameters()
    camera.Close()
    return from_intrinsics(matrix, distortion)


@pytest.mark.parametrize("serial, camid", CAMERAS)
def test_each_camera_reports_a_calibration_near_its_optics(zemb, system, serial, camid):
    cool(serial)
    reported = reported_camera(zemb, serial, camid)
    true = true_camera(serial, getattr(zemb.CameraID, camid))
    assert 0.02 <= reprojection_rms(reported, true, SIZES[serial], 500.0) <= 0.5


@pytest.mark.parametrize("serial, camid", CAMERAS)
def test_warming_moves_the_optics_and_the_report_stays(zemb, system, serial, camid):
    cid = getattr(zemb.CameraID, camid)
    cool(serial)
    reported, cold = reported_camera(zemb, serial, camid), true_camera(serial, cid)
    _, cold_projector = zv.projector_optics(serial)
    hardware.add_heat(serial, 20)
    warm = true_camera(serial, cid)
    _, warm_projector = zv.projector_optics(serial)
    try:
        assert reported_camera(zemb, serial, camid) == reported
        assert reprojection_rms(cold, warm, SIZES[serial], 500.0) >= 0.01
        # The baseline to the projector grows with the housing.
        assert np.linalg.norm(warm_projector[:3, 3]) > np.linalg.norm(cold_projector[:3, 3]) * (1 + 15 * 23e-6)
    finally:
        cool(serial)


PLANE_DISTANCES = {X1_MINI: (450, [300, 450, 600]), X2_PRO: (800, [500, 750, 1000])}


def plane_errors(zemb, serial, height, distance, tmp_path):
    """A plain table `distance` mm from the cool device, noise off: its capture's depth error against the
    truth (median, mm) and its lateral scale error (the span of the measured points across the image
    against the truth's, parts per million)."""
    path = tmp_path / "plane.json"
    path.write_text(json.dumps({"version": 1, "objects": [
        {"kind": "plane", "position": [0, 0, height - distance], "size": [0, 0], "surface": {"albedo": 0.55}}]}))
    zv.load_scene(path)
    cool(serial)
    render = zv.render(serial)
    truth = np.array(render.point_map)[..., :3].copy()
    render.release()
    if serial == X1_MINI:
        camera = zemb.X1.Create(zemb.SystemFindDevice(serial))
        options = zemb.X1_CaptureOptions()
        options.use_auto_noise_removal = False
    else:
        camera = zemb.X2.Create(zemb.SystemFindDevice(serial))
        options = zemb.X2_CaptureOptions()
    assert camera.Open() is True
    if serial == X2_PRO:
        assert camera.OpenProtectiveCover() is True
    assert camera.Capture(options) is True
    points = np.array(camera.GetPointMap())[..., :3]
    camera.Close()
    both = np.isfinite(points[..., 2]) & np.isfinite(truth[..., 2])
    depth = float(np.median(points[..., 2][both] - truth[..., 2][both]))
    rows, columns = np.nonzero(both)
    left, right = np.argmin(columns), np.argmax(columns)
    a, b = (rows[left], columns[left]), (rows[right], columns[right])
    scale = np.linalg.norm(points[a] - points[b]) / np.linalg.norm(truth[a] - truth[b]) - 1
    return depth, scale * 1e6


@pytest.mark.parametrize("serial", [X1_MINI, X2_PRO])
def test_the_reported_calibration_leaves_small_depth_and_scale_errors(zemb, system, tmp_path, serial):
    """docs/catalogue.md states the figures: the X1 Mini's depths 0.25 to 0.58 mm long (about 0.08 % to
    0.1 % of the distance) and its scale 700 to 850 ppm large, the X2 Pro's 0.11 to 0.15 mm and about
    70 ppm, from near to far."""
    zv.set_noise(False)
    height, distances = PLANE_DISTANCES[serial]
    try:
        errors = [plane_errors(zemb, serial, height, d, tmp_path) for d in distances]
    finally:
        zv.set_noise(True)
        zv.load_scene(None)
        restore(serial)
    for d, (depth, scale) in zip(distances, errors):
        # Present, as a real calibration leaves them, and within what a good one leaves: 0.15 % of the
        # distance and 0.15 % of the scale.
        assert 0.01 < abs(depth) < 0.0015 * d and 10 < abs(scale) < 1500, (d, depth, scale)
    # The errors grow with the distance.
    assert abs(errors[0][0]) < abs(errors[-1][0])
