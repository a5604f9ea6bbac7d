"""X2 captures against the world's ground truth: triangulation, each frame choice, the correspondence
map, images of every camera, and the options only an X2 has."""
import json

import numpy as np
import pytest

from camera_fixtures import X2_PRO
from edges import near_edges
from stereo import (EXAMPLE_CATALOGUE, EXAMPLE_X2, example_x2, load_catalogue, measured, noiseless,  # noqa: F401
                    open_x2, true_points, x2)
import zemb_virtual as zv
from zemb_virtual import cameras as hardware
from zemb_virtual import scene


def capture(zemb, cam, **members):
    """The points of a capture with these option members (no images unless asked: they take renders)."""
    opts = zemb.X2_CaptureOptions()
    opts.enable_2d_in_capture = False
    for name, value in members.items():
        setattr(opts, name, value)
    assert cam.Capture(opts), zemb.GetLastErrorMessage()
    return np.array(np.asarray(cam.GetPointMap()))


def pose(cam, cid):
    ok, matrix = cam.GetExtrinsicMatrix(cid)
    assert ok
    return np.reshape(np.array(matrix, dtype=float), (4, 4))


def moved(points, matrix):
    return points @ matrix[:3, :3].T + matrix[:3, 3]


@pytest.mark.parametrize("camera, size", [("CameraID_Left", (1536, 2048)), ("CameraID_Right", (1536, 2048))])
def test_triangulated_points_lie_on_the_surface_in_the_reference_frame(zemb, x2, noiseless, camera, size):
    cid = getattr(zemb.CameraID, camera)
    points = capture(zemb, x2, transform_to_camera=cid, edge_noise_reduction_threshold=0)
    truth = true_points(X2_PRO, cid)
    assert points.shape[:2] == size
    both, lit = measured(points), measured(truth)
    # Measured only where the reference camera and the projector see the surface, and there as closely as
    # the stereo pair's calibration allows (docs/catalogue.md) but for the pixels straddling an edge, which
    # blend what they see, and a few whose match in the partner camera lies beside an edge it sees.
    away = ~near_edges(truth[..., 2])
    assert both.mean() > 0.5 and not (both & ~lit & away).any()
    error = np.linalg.norm(points[both & away] - truth[both & away], axis=1)
    assert np.median(error) < 0.2 and np.mean(error < 0.4) > 0.995 and error.max() < 3
    # The partner camera's view takes away what it cannot see.
    assert (lit & ~both).sum() > 1000


def test_pointcloud_completion_fills_from_the_reference_camera_alone(zemb, x2, noiseless):
    truth = true_points(X2_PRO, zemb.CameraID.CameraID_Left)
    # Nothing that a camera would remove afterwards: the completed view is then the reference camera's.
    stereo = capture(zemb, x2, edge_noise_reduction_threshold=0, use_auto_noise_removal=False)
    hardware.add_heat(X2_PRO, -1000)  # the device where the truth is: not drifted by the first capture's heat
    completed = capture(zemb, x2, edge_noise_reduction_threshold=0, use_auto_noise_removal=False,
                        pointcloud_completion=True)
    filled = measured(completed) & ~measured(stereo) & ~near_edges(truth[..., 2])
    assert filled.sum() > 1000
    away = ~near_edges(truth[..., 2])
    np.testing.assert_array_equal(measured(completed)[away], measured(truth)[away])
    # Filled from the reference camera and the projector: as closely as their calibration allows.
    error = np.linalg.norm(completed[filled] - truth[filled], axis=1)
    assert np.median(error) < 0.4 and error.max() < 1.0


def blends(points, band):
    """Points in runs of at most `band` along a row or a column that stand apart (more than 0.5 % nearer or
    farther) from the points on both of their ends: what pixels straddling a depth edge measure."""
    out = np.zeros(points.shape[:2], bool)
    for z, marks in ((points[..., 2], out), (points[..., 2].T, out.T)):
        n = z.shape[1]
        with np.errstate(invalid="ignore"):
            jump = np.abs(z[:, 1:] - z[:, :-1]) > 0.005 * np.fmin(z[:, 1:], z[:, :-1])  # between k and k + 1
        finite = np.isfinite(z)
        for length in range(1, band + 1):
            starts = np.ones((z.shape[0], n - length - 1), bool)  # runs [i, i + length), i = 1 ..
            starts &= jump[:, :n - length - 1]                       # jump before i
            starts &= jump[:, length:n - 1]                          # jump after i + length - 1
            for k in range(length):
                starts &= finite[:, 1 + k:n - length + k]
                if k < length - 1:
                    starts &= ~jump[:, 1 + k:n - length + k]
            for k in range(length):
                marks[:, 1 + k:n - length + k] |= starts
    return out


def test_edge_noise_reduction_removes_the_blends_at_depth_edges(zemb, x2):
    # The same noise in both captures: the filter is all that differs.
    zv.set_seed(11)
    kept = capture(zemb, x2, edge_noise_reduction_threshold=0, use_auto_noise_removal=False)
    assert blends(kept, 2).sum() > 0
    zv.set_seed(11)
    reduced = capture(zemb, x2, use_auto_noise_removal=False)  # 2 pixels by default
    assert blends(reduced, 2).sum() == 0
    assert measured(kept).sum() > measured(reduced).sum() > 0.99 * measured(kept).sum()


@pytest.mark.parametrize("band", [1, 2, 4, 10])
def test_edge_noise_reduction_drops_the_blends_within_its_reach_and_few_others(zemb, x2, noiseless, band):
    """No run of blends within the threshold's reach stays; the points that disagree with the projector or
    continue no surface go as well, and they lie at depth edges."""
    kept = capture(zemb, x2, edge_noise_reduction_threshold=0, use_auto_noise_removal=False)
    hardware.add_heat(X2_PRO, -1000)  # the second capture sees the device as the first did
    reduced = capture(zemb, x2, edge_noise_reduction_threshold=band, use_auto_noise_removal=False)
    assert not (measured(reduced) & ~measured(kept)).any()
    assert not blends(reduced, band).any()
    others = measured(kept) & ~blends(kept, band) & ~measured(reduced)
    assert others.sum() < 0.003 * measured(kept).sum()
    depth = np.where(measured(kept), kept[..., 2], 0.0)
    assert (others & near_edges(depth)).sum() > 0.8 * others.sum()


def project(points, k, distortion):
    """OpenCV's pinhole and Brown-Conrady projection, written out."""
    x, y = points[:, 0] / points[:, 2], points[:, 1] / points[:, 2]
    k1, k2, p1, p2, k3 = distortion
    r2 = x * x + y * y
    radial = 1 + k1 * r2 + k2 * r2 ** 2 + k3 * r2 ** 3
    xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
    yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
    return np.stack([k[0] * xd + k[2], k[4] * yd + k[5]], axis=1)


@pytest.mark.parametrize("reference, partner", [("CameraID_Left", "CameraID_Right"), ("CameraID_Right", "CameraID_Left")])
def test_correspondence_is_where_the_partner_camera_sees_each_measured_point(zemb, x2, reference, partner):
    ref, other = getattr(zemb.CameraID, reference), getattr(zemb.CameraID, partner)
    points = capture(zemb, x2, transform_to_camera=ref, correspond2d=True)
    pairs = np.asarray(x2.GetCorrespondMap())
    assert pairs.shape == points.shape[:2] + (2,)
    np.testing.assert_array_equal(np.isfinite(pairs[..., 0]), measured(points))
    _, k, distortion = x2.GetIntrinsicParameters(other)
    to_partner = np.linalg.inv(pose(x2, other)) @ pose(x2, ref)
    seen = measured(points)
    expected = project(moved(points[seen], to_partner), np.array(k, float), np.array(distortion, float))
    np.testing.assert_allclose(pairs[seen], expected, atol=0.05)
    width, height = 2048, 1536
    assert (pairs[seen][:, 0] > -1).all() and (pairs[seen][:, 0] < width).all() and (pairs[seen][:, 1] < height).all()


@pytest.fixture(params=["one size", "right camera smaller"])
def sized_x2(zemb, tmp_path, request):
    """An open X2 on the example X2 Pro as catalogued, or with a right camera of half the resolution."""
    catalogue = json.loads(EXAMPLE_CATALOGUE.read_text())
    if request.param == "right camera smaller":
        right = next(d for d in catalogue["devices"] if d["serial_number"] == EXAMPLE_X2)["cameras"]["right"]
        right["resolution"] = [1024, 768]
        for key in ("fx", "fy", "cx", "cy"):
            right[key] /= 2
    path = tmp_path / "devices.json"
    path.write_text(json.dumps(catalogue))
    load_catalogue(path)
    assert zemb.SystemInit()
    cam = open_x2(zemb, EXAMPLE_X2)
    yield cam, request.param == "one size"
    zemb.X2.Destroy(cam)
    zemb.SystemShutdown()
    load_catalogue(None)


def test_kept_maps_follow_the_reference_camera_or_go_stale(zemb, sized_x2):
    cam, one_size = sized_x2
    maps = ("GetPointMap", "GetDepthMap", "GetConfidenceMap", "GetCorrespondMap")
    capture(zemb, cam, transform_to_camera=zemb.CameraID.CameraID_Left, correspond2d=True)
    kept = [getattr(cam, name)() for name in maps]
    capture(zemb, cam, transform_to_camera=zemb.CameraID.CameraID_Right, correspond2d=True)
    now = [getattr(cam, name)() for name in maps]
    assert measured(np.asarray(now[0])).sum() > 100000
    for old, new in zip(kept, now):
        assert new.IsValid()
        if one_size:  # the maps a capture measures into, whichever camera measured
            assert old.IsValid()
            np.testing.assert_array_equal(np.asarray(old), np.asarray(new))
        else:  # maps of the left camera's size: never the right camera's points, never silently old ones
            assert not old.IsValid()
            assert np.asarray(new).shape[:2] == (768, 1024)


def test_correspondence_only_when_asked(zemb, x2):
    capture(zemb, x2)
    assert np.isnan(np.asarray(x2.GetCorrespondMap())).all()


def test_custom_frames_of_the_other_cameras(zemb, example_x2, noiseless):
    left = capture(zemb, example_x2)
    seen = measured(left)
    matrix = np.array([[0, -1, 0, 5], [1, 0, 0, -7], [0, 0, 1, 100], [0, 0, 0, 1]], dtype=float)
    for select, cid in [("CoordinateSelect_CameraRight", zemb.CameraID.CameraID_Right),
                        ("CoordinateSelect_CameraExtra", zemb.CameraID.CameraID_Extra),
                        ("CoordinateSelect_CameraLeft", zemb.CameraID.CameraID_Left)]:
        t = zemb.X2_CustomTransformOptions()
        t.coordinate_select = getattr(zemb.X2CustomTransformCoordinate, select)
        t.SetTransform(matrix)
        assert example_x2.SetCustomTransformation(t)
        hardware.add_heat(EXAMPLE_X2, -1000)  # the same device pose as the first capture's
        again = capture(zemb, example_x2)
        np.testing.assert_array_equal(measured(again), seen)
        expected = moved(moved(left[seen], np.linalg.inv(pose(example_x2, cid))), matrix)
        np.testing.assert_allclose(again[seen], expected, atol=1e-3)  # the poses come as float32


def test_images_of_every_camera(zemb, example_x2):
    capture(zemb, example_x2, enable_2d_in_capture=True)
    images = {cid: np.asarray(example_x2.GetImage(getattr(zemb.CameraID, cid)))
              for cid in ("CameraID_Left", "CameraID_Right", "CameraID_Extra")}
    assert images["CameraID_Extra"].shape[:2] == (1200, 1920)
    for image in images.values():
        assert 20 < image.mean() < 235
    assert not np.array_equal(images["CameraID_Left"], images["CameraID_Right"])
    before = images["CameraID_Right"].copy()
    opts = zemb.X2_CaptureOptions()
    opts.exposure_time_2d = 3
    assert example_x2.Capture2D(zemb.CameraID.CameraID_Right, opts)
    assert images["CameraID_Right"].mean() < before.mean() / 2


@pytest.fixture
def red_floor(tmp_path):
    """A scene of one red work surface under the devices."""
    path = tmp_path / "red.json"
    path.write_text(json.dumps({"version": 1, "objects": [
        {"kind": "plane", "position": [0, 0, 0], "size": [3000, 3000], "surface": {"albedo": [0.8, 0.08, 0.08]}}]}))
    scene.load_scene(path)
    yield
    scene.load_scene(None)


def test_projector_colour_changes_the_signal_on_coloured_surfaces(zemb, x2, red_floor):
    brightness, points = {}, {}
    for colour in ("ProjectorColor_Red", "ProjectorColor_Blue"):
        opts = zemb.X2_CaptureOptions()
        opts.projector_color = getattr(zemb.ProjectorColor, colour)
        opts.enable_2d_in_capture = False
        assert x2.Capture(opts), zemb.GetLastErrorMessage()
        brightness[colour] = np.asarray(x2.GetImage(zemb.CameraID.CameraID_Left)).mean()
        points[colour] = measured(np.asarray(x2.GetPointMap())).sum()
    # Red light on a red surface comes back; blue light is mostly absorbed.
    assert brightness["ProjectorColor_Red"] > 2 * brightness["ProjectorColor_Blue"]
    assert points["ProjectorColor_Red"] > points["ProjectorColor_Blue"]
