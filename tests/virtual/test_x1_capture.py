"""X1 captures of the simulated world: what each capture option does, measured against the scene's
noise-free truth, and how options out of range are refused."""
import warnings

import numpy as np
import pytest

import zemb_virtual
from camera_fixtures import (ERROR_INVALID_ARGUMENT, ERROR_NOT_FOUND, X1_MINI, X2_PRO, captured, devices, last_error,
                             mini, patch_masks, pro, truth)  # noqa: F401 (fixtures)
from edges import near_edges
from zemb_virtual import cameras as hardware


@pytest.fixture(scope="module")
def scene_truth():
    """The X1 Mini's noise-free view, masks of the work surface, the dark and the shiny patch, and what
    the camera measures without noise: the truth as its calibration's errors leave it, against which a
    capture's noise is measured."""
    import PyZemb

    PyZemb.SystemInit()
    points, normals = truth(X1_MINI)
    pose = zemb_virtual.camera_pose(X1_MINI)
    world = points @ pose[:3, :3].T + pose[:3, 3]
    camera = PyZemb.X1.Create(PyZemb.SystemFindDevice(X1_MINI))
    assert camera.Open() is True
    masks = patch_masks(camera)
    zemb_virtual.set_noise(False)
    try:
        assert camera.Capture() is True
        noise_free = np.array(camera.GetPointMap())
    finally:
        zemb_virtual.set_noise(True)
        PyZemb.SystemShutdown()
    return dict(masks, points=points, normals=normals, pose=pose, surface=np.abs(world[..., 2]) < 0.01,
                edges=near_edges(points[..., 2]), noise_free=noise_free)


def options(zemb, hdr=None, **members):
    o = zemb.X1_CaptureOptions()
    for name, value in members.items():
        setattr(o, name, value)
    if hdr:
        o.hdr_exposure_times = len(hdr)
        for i, exposure in enumerate(hdr):
            assert o.SetHDRExposureTimeContent(i, exposure)
    return o


def capture(zemb, camera, **members):
    assert camera.Capture(options(zemb, **members)) is True, zemb.GetLastErrorMessage()
    return captured(zemb, camera)


def measured(points, mask=None):
    valid = np.isfinite(points[..., 2])
    return int((valid if mask is None else valid & mask).sum())


def surface_noise(points, scene_truth):
    """Standard deviation of the depths on the flat work surface about the noise-free capture's (mm)."""
    reference = scene_truth["noise_free"][..., 2]
    on = np.isfinite(points[..., 2]) & np.isfinite(reference) & scene_truth["surface"]
    return float(np.std(points[..., 2][on] - reference[on]))


def test_default_capture_matches_the_truth(zemb, mini, scene_truth):
    points, normals, image, depth, confidence = capture(zemb, mini)
    valid = np.isfinite(points[..., 2])
    both = valid & np.isfinite(scene_truth["points"][..., 2])
    assert valid.mean() > 0.9
    # The noise about what the camera measures without it, and the calibration's errors against the truth.
    noise_free = scene_truth["noise_free"]
    agree = valid & np.isfinite(noise_free[..., 2])
    noise = np.abs(points - noise_free)[agree]
    assert np.median(noise) < 0.05 and np.percentile(noise, 99) < 0.5
    error = np.abs(points[..., 2] - scene_truth["points"][..., 2])[both]
    assert 0.2 < np.median(error) < 0.6 and np.percentile(error, 99) < 1.0
    np.testing.assert_array_equal(depth[valid], points[..., 2][valid])
    assert np.all(depth[~valid] == 0) and np.all(confidence[~valid] == 0)
    assert np.all((confidence[valid] > 0) & (confidence[valid] <= 1))
    assert np.isnan(normals).all()  # normals only on request
    assert image.shape == (1024, 1280, 3) and 20 < image.mean() < 200


def test_views_follow_each_capture(zemb, mini):
    view = np.asarray(mini.GetPointMap())
    assert mini.Capture() is True
    first = view.copy()
    assert mini.Capture() is True
    assert not np.array_equal(view, first, equal_nan=True)  # new noise, seen through the same view


def test_region_of_interest(zemb, mini):
    points, *_ = capture(zemb, mini, roi=zemb.ROI(320, 256, 640, 512))
    valid = np.isfinite(points[..., 2])
    assert valid[256:768, 320:960].mean() > 0.9
    valid[256:768, 320:960] = False
    assert not valid.any()


def test_truncation(zemb, mini):
    points, *_ = capture(zemb, mini, truncate_z_min=420.0, truncate_z_max=449.0)
    z = points[..., 2][np.isfinite(points[..., 2])]
    assert z.size > 1000 and z.min() >= 420.0 and z.max() <= 449.0


def test_image_exposure_gain_gamma_and_light(zemb, mini):
    base = capture(zemb, mini)[2].mean()
    assert capture(zemb, mini, exposure_time_2d=22)[2].mean() > 1.5 * base
    assert capture(zemb, mini, gain_2d=6.0)[2].mean() > 1.5 * base
    assert capture(zemb, mini, gamma_2d=2.0)[2].mean() > 1.2 * base
    assert capture(zemb, mini, use_projector_capturing_2d_image=False)[2].mean() < 0.3 * base
    # Without a 2-D exposure of its own the image is the 3-D exposure's: its exposure time counts.
    assert capture(zemb, mini, enable_2d_in_capture=False, exposure_time_2d=40)[2].mean() == pytest.approx(base, rel=0.1)
    assert capture(zemb, mini, enable_2d_in_capture=False, exposure_time_3d=22)[2].mean() > 1.5 * base


def test_light_decides_what_is_measured_on_a_dark_surface(zemb, mini, scene_truth):
    dark = scene_truth["dark"]
    assert measured(capture(zemb, mini)[0], dark) < 0.1 * dark.sum()
    assert measured(capture(zemb, mini, exposure_time_3d=100)[0], dark) > 0.9 * dark.sum()
    assert measured(capture(zemb, mini, exposure_time_3d=11, gain_3d=16.0)[0], dark) > 0.5 * dark.sum()
    for members in ({"projector_brightness": 10}, {"light_contrast_threshold": 60}):
        assert measured(capture(zemb, mini, exposure_time_3d=100, **members)[0], dark) < 0.1 * dark.sum(), members


def test_long_exposure_saturates_bright_surfaces(zemb, mini):
    assert measured(capture(zemb, mini, exposure_time_3d=60)[0]) < 0.3 * measured(capture(zemb, mini)[0])


def test_hdr_recovers_what_single_exposures_lose(zemb, mini, scene_truth):
    dark = scene_truth["dark"]
    short, long_ = capture(zemb, mini, exposure_time_3d=11)[0], capture(zemb, mini, exposure_time_3d=100)[0]
    merged = capture(zemb, mini, hdr=[11, 100])[0]
    assert measured(merged) > max(measured(short), measured(long_))
    assert measured(merged, dark) > 0.9 * dark.sum() and measured(short, dark) < 0.1 * dark.sum()


def test_scan_averaging_lowers_noise_as_one_over_root_n(zemb, mini, scene_truth):
    one = surface_noise(capture(zemb, mini)[0], scene_truth)
    four = surface_noise(capture(zemb, mini, scan_times=4)[0], scene_truth)
    assert four / one == pytest.approx(0.5, abs=0.12)


@pytest.mark.parametrize("members", [{"confidence_threshold": 0.8}, {"phase_filter_range": 30}])
def test_weak_points_are_dropped(zemb, mini, members):
    points, _, _, _, confidence = capture(zemb, mini, **members)
    weakest = members.get("confidence_threshold", members.get("phase_filter_range", 0) / 40)
    valid = np.isfinite(points[..., 2])
    assert valid.sum() > 0 and confidence[valid].min() >= weakest
    assert valid.sum() < measured(capture(zemb, mini)[0])


def test_filter_range_drops_points_off_their_neighbours(zemb, mini):
    def off_median(points, limit):
        z = np.pad(points[..., 2], 1, constant_values=np.nan)
        h, w = points.shape[:2]
        stacked = np.stack([z[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3)])
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)  # all-NaN neighbourhoods
            median = np.nanmedian(stacked, axis=0)
        return int((np.abs(points[..., 2] - median) > limit).sum())

    plain = capture(zemb, mini, use_auto_noise_removal=False)[0]
    filtered = capture(zemb, mini, use_auto_noise_removal=False, filter_range=2)[0]
    assert off_median(plain, 2) > 100
    # (The rest: points whose neighbours are off too, more of them where the lens's blur weakens the fringes.)
    assert off_median(filtered, 2) < 0.12 * off_median(plain, 2)
    assert measured(filtered) > 0.98 * measured(plain)


def test_noise_removal_drops_stray_points_and_small_clusters(zemb, mini, scene_truth):
    raw = capture(zemb, mini, use_auto_noise_removal=False)[0]
    cleaned = capture(zemb, mini)[0]
    # Stray points: 2 mm off, far beyond the noise of surfaces with usable fringes; away from the edges,
    # whose blended points stay connected to their surfaces.
    away = ~scene_truth["edges"]
    outliers = lambda p: int(((np.abs(p[..., 2] - scene_truth["points"][..., 2]) > 2) & away).sum())  # noqa: E731
    assert outliers(raw) > 1000 and outliers(cleaned) < 0.05 * outliers(raw)
    # An explicit distance and a large cluster size remove everything but the large surfaces.
    strict = capture(zemb, mini, use_auto_noise_removal=False, noise_removal_distance=0.5,
                     noise_removal_point_number=10000)[0]
    assert 0 < measured(strict) < measured(cleaned)


def test_reflection_filter_removes_reflection_outliers(zemb, mini, scene_truth):
    shiny = scene_truth["shiny"]
    error = lambda p: np.abs(p[..., 2] - scene_truth["points"][..., 2])  # noqa: E731
    plain = capture(zemb, mini, use_auto_noise_removal=False)[0]
    filtered = capture(zemb, mini, use_auto_noise_removal=False, reflection_filter_threshold=50)[0]
    # Most go; the rest lie where reflected columns that wrap a fine fringe period left holes, so that the
    # outliers are the majority of the few points around them.
    assert ((error(filtered) > 1) & shiny).sum() < 0.2 * ((error(plain) > 1) & shiny).sum()
    assert measured(filtered, scene_truth["surface"]) > 0.95 * measured(plain, scene_truth["surface"])


@pytest.mark.parametrize("members", [
    {"smoothness": "SmoothnessLevel_Strong"},
    {"bilateral_filter_kernal_size": 7},
    {"bilateral_filter_kernal_size": 5, "use_auto_bilateral_filter": False, "bilateral_filter_space_sigma": 2.0,
     "bilateral_filter_depth_sigma": 0.5},
])
def test_smoothing_lowers_noise_and_keeps_edges(zemb, mini, scene_truth, members):
    if "smoothness" in members:
        members = dict(members, smoothness=getattr(zemb.SmoothnessLevel, members["smoothness"]))
    plain = capture(zemb, mini)[0]
    smooth = capture(zemb, mini, **members)[0]
    assert surface_noise(smooth, scene_truth) < 0.6 * surface_noise(plain, scene_truth)
    # Edges: where the true depth jumps by more than 5 mm to a neighbour, points stay where they were.
    z = scene_truth["points"][..., 2]
    edge = np.zeros_like(z, dtype=bool)
    edge[:, 1:] |= np.abs(np.diff(z, axis=1)) > 5
    edge[:, :-1] |= np.abs(np.diff(z, axis=1)) > 5
    both = edge & np.isfinite(smooth[..., 2]) & np.isfinite(z)
    assert both.sum() > 200 and np.median(np.abs(smooth[..., 2] - z)[both]) < 0.3


def test_downsampling_keeps_one_point_per_cube(zemb, mini):
    full = capture(zemb, mini)[0]
    coarse = capture(zemb, mini, downsample_distance=2.0)[0]
    kept = coarse[np.isfinite(coarse[..., 2])]
    assert measured(coarse) < 0.25 * measured(full)
    cubes = np.floor(kept / 2.0).astype(np.int64)
    assert len(np.unique(cubes, axis=0)) == len(kept) or len(np.unique(cubes, axis=0)) > 0.9 * len(kept)


def test_normals_are_unit_vectors_facing_the_camera(zemb, mini, scene_truth):
    points, normals, *_ = capture(zemb, mini, calc_normal=True, calc_normal_radius=6)
    valid = np.isfinite(normals[..., 2])
    assert valid.sum() > 0.9 * measured(points)
    np.testing.assert_allclose(np.linalg.norm(normals[valid], axis=1), 1.0, atol=1e-9)
    assert np.all(np.einsum("ij,ij->i", normals[valid], points[valid]) < 0)
    on_surface = valid & scene_truth["surface"]
    cosine = np.einsum("ij,ij->i", normals[on_surface], scene_truth["normals"][on_surface])
    assert np.median(cosine) > np.cos(np.radians(5))


def test_capture_modes_trade_time_against_noise(zemb, mini, scene_truth):
    noise, seconds = {}, {}
    for mode in ("CaptureMode_Fast", "CaptureMode_Normal", "CaptureMode_Ultra"):
        points = capture(zemb, mini, capture_mode=getattr(zemb.CaptureMode, mode))[0]
        noise[mode], seconds[mode] = surface_noise(points, scene_truth), hardware.last_capture_seconds(X1_MINI)
    assert noise["CaptureMode_Fast"] > noise["CaptureMode_Normal"] > noise["CaptureMode_Ultra"]
    assert seconds["CaptureMode_Fast"] < seconds["CaptureMode_Normal"] < seconds["CaptureMode_Ultra"]


def test_capture2d_takes_the_image_only(zemb, mini):
    points, _, image, *_ = capture(zemb, mini)
    opts = options(zemb, exposure_time_2d=30)
    assert mini.Capture2D(opts) is True
    after_points, _, after_image, *_ = captured(zemb, mini)
    np.testing.assert_array_equal(after_points, points)
    assert after_image.mean() > 1.5 * image.mean()


def test_capture_without_options_uses_the_loaded_ones(zemb, mini, tmp_path, monkeypatch):
    monkeypatch.setenv("ZEMB_STATE_DIR", str(tmp_path))
    assert mini.Capture() is True
    default_image = np.array(mini.GetImage()).mean()
    assert mini.SaveCaptureOptionParameters(options(zemb, exposure_time_2d=30)) is True
    assert mini.LoadCaptureOptionParameters()[0] is True
    assert mini.Capture2D() is True
    assert np.array(mini.GetImage()).mean() > 1.5 * default_image


OUT_OF_RANGE = [
    ("exposure_time_3d", 2, "exposure_time_3d is 2, outside 3 to 100"),
    ("gain_3d", 16.5, "gain_3d is 16.5, outside 0 to 16"),
    ("gamma_2d", 0.1, "gamma_2d is 0.1000000015, outside 0.25 to 4"),
    ("scan_times", 0, "scan_times is 0, outside 1 to 16"),
    ("projector_brightness", 241, "projector_brightness is 241, outside 1 to 240"),
    ("hdr_exposure_times", 4, "hdr_exposure_times is 4, outside 0 to 3"),
    ("confidence_threshold", 1.5, "confidence_threshold is 1.5, outside 0 to 1"),
    ("calc_normal_radius", 0, "calc_normal_radius is 0, outside 1 to 50"),
    ("capture_mode", "CaptureMode_AntiInterReflection", "capture_mode is 16, not one of 1, 2, 4, 8"),
    ("capture_mode", "CaptureMode_FixedLineScan", "capture_mode is 64, not one of 1, 2, 4, 8"),
    ("roi", (4, 0, 640, 480), "roi: x 4 is not a multiple of 8"),
    ("truncate_z_min", 9999.5, "truncate_z_min is 9999.5, above truncate_z_max 9999"),
]


@pytest.mark.parametrize("member, value, says", OUT_OF_RANGE, ids=[f"{m}={v}" for m, v, _ in OUT_OF_RANGE])
def test_out_of_range_options_are_refused_and_leave_the_frame(zemb, mini, member, value, says):
    before = capture(zemb, mini)
    opts = zemb.X1_CaptureOptions()
    if member == "capture_mode":
        value = getattr(zemb.CaptureMode, value)
    if member == "roi":
        opts.roi = zemb.ROI(*value)
    else:
        setattr(opts, member, value)
    assert mini.Capture(opts) is False
    assert last_error(zemb) == (ERROR_INVALID_ARGUMENT, f"X1::Capture: capture option {says}")
    for old, new in zip(before, captured(zemb, mini)):
        np.testing.assert_array_equal(old, new)


def test_used_hdr_entries_are_checked(zemb, mini):
    opts = options(zemb, hdr=[5, 20])
    assert opts.SetHDRGainContent(2, 20.0) is True  # unused third entry: beyond this device's gain, ignored
    assert mini.Capture(opts) is True
    assert opts.SetHDRGainContent(1, 20.0) is True
    assert mini.Capture(opts) is False
    assert zemb.GetLastErrorMessage() == "X1::Capture: capture option hdr_gain_content[1] is 20, outside 0 to 16"


# --- coordinate frames ------------------------------------------------------------------------------------

def test_device_frame_of_a_right_camera(zemb, devices):
    camera = zemb.X1.Create(zemb.SystemFindDevice(X2_PRO), zemb.CameraID.CameraID_Right)
    assert camera.Open() is True and camera.OpenProtectiveCoverAsync() is True
    hardware.advance_clock(2)
    hardware.set_real_timing(False)
    zemb_virtual.set_noise(False)  # the same points in both frames
    try:
        hardware.add_heat(X2_PRO, -1000)  # both captures as cold: warm optics measure otherwise
        own = capture(zemb, camera, use_auto_noise_removal=False)[0]
        hardware.add_heat(X2_PRO, -1000)
        device = capture(zemb, camera, use_auto_noise_removal=False, transform_to_camera=False)[0]
    finally:
        zemb_virtual.set_noise(True)
    both = np.isfinite(own[..., 2]) & np.isfinite(device[..., 2])
    right_in_left = np.array([[0.984807753012208, 0, -0.173648177666930, 240.31], [0, 1, 0, 0.42],
                              [0.173648177666930, 0, 0.984807753012208, 1.87], [0, 0, 0, 1]])
    moved = own[both] @ right_in_left[:3, :3].T + right_in_left[:3, 3]
    assert both.sum() > 100000
    assert np.median(np.linalg.norm(device[both] - moved, axis=1)) < 1e-3


def test_custom_transformation_in_the_camera_frame(zemb, mini):
    zemb_virtual.set_noise(False)  # the same points in both frames
    plain = capture(zemb, mini, use_auto_noise_removal=False)[0]
    transform = zemb.X1_CustomTransformOptions()
    transform.coordinate_select = zemb.X1CustomTransformCoordinate.CoordinateSelect_Camera
    matrix = np.array([[0, -1, 0, 10], [1, 0, 0, -20], [0, 0, 1, 30], [0, 0, 0, 1.0]])
    transform.SetTransform(matrix)
    assert mini.SetCustomTransformation(transform) is True
    try:
        moved, normals, *_ = capture(zemb, mini, use_auto_noise_removal=False, calc_normal=True)
    finally:
        zemb_virtual.set_noise(True)
    both = np.isfinite(plain[..., 2]) & np.isfinite(moved[..., 2])
    expected = plain[both] @ matrix[:3, :3].T + matrix[:3, 3]
    assert np.median(np.linalg.norm(moved[both] - expected, axis=1)) < 0.1


def test_calibration_board_frame(zemb, mini):
    transform = zemb.X1_CustomTransformOptions()
    transform.coordinate_select = zemb.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard
    shift = np.eye(4)
    shift[2, 3] = 5.0  # then 5 mm along the board's normal
    transform.SetTransform(shift)
    assert mini.SetCustomTransformation(transform) is True
    points, *_ = capture(zemb, mini)
    valid = np.isfinite(points[..., 2])
    # The board's face is z = 5 after the shift; the work surface lies 1 mm below the board's face.
    near_board = valid & (np.abs(points[..., 0]) < 60) & (np.abs(points[..., 1]) < 44)
    assert np.median(points[..., 2][near_board]) == pytest.approx(5.0, abs=0.1)

    # With the board outside the region the capture refuses, and the frame stays.
    before = np.array(mini.GetPointMap())
    assert mini.Capture(options(zemb, roi=zemb.ROI(1000, 800, 256, 200))) is False
    code, message = last_error(zemb)
    assert code == ERROR_NOT_FOUND and message.startswith("X1::Capture: the marker board is not in view")
    np.testing.assert_array_equal(np.array(mini.GetPointMap()), before)
