"""Settings an X1 works out from trial captures, its white balance, and the pattern images it saves."""
import json
import zipfile

import numpy as np
import pytest

from camera_fixtures import (ERROR_INVALID_ARGUMENT, ERROR_NO_DATA, ERROR_NOT_SUPPORTED, X1_MINI, X2_PRO, captured,
                             devices, last_error, mini, open_camera, patch_masks, truth)  # noqa: F401 (fixtures)


def measured_well(zemb, camera, opts, reference):
    """Points within 0.5 mm of the truth after a capture with `opts`."""
    assert camera.Capture(opts) is True, zemb.GetLastErrorMessage()
    points = np.array(camera.GetPointMap())
    return int((np.abs(points[..., 2] - reference[..., 2]) < 0.5).sum())


@pytest.mark.parametrize("start", [3, 60], ids=["too short", "saturating"])
def test_auto_exposure_puts_the_brightest_part_just_below_saturation(zemb, mini, start):
    reference, _ = truth(X1_MINI)
    opts = zemb.X1_CaptureOptions()
    opts.exposure_time_3d = start
    ok, auto = mini.GetAutoCaptureSetting(opts)
    assert ok is True and opts.exposure_time_3d == start
    assert 3 <= auto.exposure_time_3d <= 100 and auto.exposure_time_3d != start
    assert measured_well(zemb, mini, auto, reference) > 1.01 * measured_well(zemb, mini, opts, reference)
    # The brightest part of the image under the projector at that exposure: just below saturation.
    lit = zemb.X1_CaptureOptions()
    lit.enable_2d_in_capture, lit.exposure_time_3d = False, auto.exposure_time_3d
    assert mini.Capture(lit) is True
    brightest = np.percentile(np.array(mini.GetImage()).max(axis=2), 99.5)
    assert 200 < brightest < 255


def test_auto_hdr_covers_the_range(zemb, mini):
    reference, _ = truth(X1_MINI)
    ok, hdr = mini.GetAutoHdrCaptureSetting()
    exposures = [hdr.GetHDRExposureTimeContent(i) for i in range(hdr.hdr_exposure_times)]
    assert ok is True and hdr.hdr_exposure_times == 3
    assert exposures == sorted(exposures) and exposures[0] < exposures[-1]
    masks = patch_masks(mini)
    counts = {}
    for name, opts in (("defaults", zemb.X1_CaptureOptions()), ("hdr", hdr)):
        assert mini.Capture(opts) is True
        points = np.array(mini.GetPointMap())
        good = np.abs(points[..., 2] - reference[..., 2]) < 0.5
        counts[name] = {"all": int(np.isfinite(points[..., 2]).sum()), "dark": int((np.isfinite(points[..., 2]) & masks["dark"]).sum()),
                        "shiny": int((good & masks["shiny"]).sum())}
    assert counts["hdr"]["all"] > counts["defaults"]["all"]
    assert counts["hdr"]["dark"] > 0.9 * masks["dark"].sum() > 9 * counts["defaults"]["dark"]
    assert counts["hdr"]["shiny"] > 0.95 * counts["defaults"]["shiny"]


def test_auto_settings_in_a_region(zemb, mini):
    whole = mini.GetAutoCaptureSetting()[1].exposure_time_3d
    # A region on the dark patch only: its brightest part is far darker, so the exposure is longer.
    ok, dark = mini.GetAutoCaptureSetting(zemb.X1_CaptureOptions(), zemb.ROI(344, 576, 64, 64))
    assert ok is True and dark.exposure_time_3d > 3 * whole
    masks = patch_masks(mini)
    assert mini.Capture(dark) is True
    assert (np.isfinite(np.array(mini.GetPointMap())[..., 2]) & masks["dark"]).sum() > 0.9 * masks["dark"].sum()
    assert mini.GetAutoCaptureSetting(zemb.X1_CaptureOptions(), zemb.ROI(3, 0, 64, 64))[0] is False
    assert last_error(zemb)[0] == ERROR_INVALID_ARGUMENT


def test_auto_noise_removal_from_the_point_density(zemb, mini):
    ok, auto = mini.GetAutoNoiseRemovalSetting(zemb.X1_CaptureOptions())
    assert ok is True and auto.use_auto_noise_removal is False
    footprint = 450 / 1851.6  # mm between neighbouring points on the work surface
    assert auto.noise_removal_distance == pytest.approx(4 * footprint, rel=0.1)
    assert 10 <= auto.noise_removal_point_number <= 1000
    reference, _ = truth(X1_MINI)
    raw = zemb.X1_CaptureOptions()
    raw.use_auto_noise_removal = False
    assert mini.Capture(raw) and mini.Capture(auto)
    outliers = lambda: int((np.abs(np.array(mini.GetPointMap())[..., 2] - reference[..., 2]) > 1).sum())  # noqa: E731
    cleaned = outliers()
    assert mini.Capture(raw)
    assert cleaned < 0.05 * outliers()


def test_white_balance_makes_grey_grey(zemb, mini):
    opts = zemb.X1_CaptureOptions()
    opts.use_projector_capturing_2d_image = False  # the room's white light
    opts.exposure_time_2d = 100
    region = zemb.ROI(960, 64, 256, 128)  # bare work surface
    assert mini.Capture2D(opts) is True
    before = np.array(mini.GetImage())[64:192, 960:1216].reshape(-1, 3).mean(axis=0)
    assert before[2] > 1.3 * before[0]  # the raw sensor is bluish
    assert mini.AutoWhiteBalance(3, opts, region) is True
    ratios = [mini.GetBalanceRatio(getattr(zemb.BalanceSelector, f"BalanceSelector_{c}"))[1]
              for c in ("Red", "Green", "Blue")]
    assert ratios == pytest.approx([1 / 0.82, 1.0, 1 / 1.21], rel=0.05)
    assert mini.Capture2D(opts) is True
    after = np.array(mini.GetImage())[64:192, 960:1216].reshape(-1, 3).mean(axis=0)
    assert after == pytest.approx([after[1]] * 3, rel=0.03)


def test_white_balance_refusals(zemb, mini, devices):
    opts, roi = zemb.X1_CaptureOptions(), zemb.ROI()
    for iterations in (0, 11, -1):
        assert mini.AutoWhiteBalance(iterations, opts, roi) is False
        assert last_error(zemb) == (ERROR_INVALID_ARGUMENT,
                                    f"X1::AutoWhiteBalance: iterations {iterations} is outside 1 to 10")
    mono = open_camera(zemb, X2_PRO)
    assert mono.AutoWhiteBalance(1, opts, roi) is False and last_error(zemb)[0] == ERROR_NOT_SUPPORTED


# --- pattern images -------------------------------------------------------------------------------------

def decode(patterns, description):
    """An independent decoder: phase of each pattern set, the coarse one unwrapping the fine one, then the
    camera ray cut with the plane of the projector column."""
    def phase(images):
        i0, i1, i2, i3 = (images[k].astype(float) for k in range(4))
        return np.arctan2(i3 - i1, i0 - i2) % (2 * np.pi), np.hypot(i3 - i1, i0 - i2) / 2

    fine_period = description["patterns"]["fine_period"]
    coarse_period = description["patterns"]["coarse_period"]
    fine, amplitude = phase(patterns[:4])
    coarse, _ = phase(patterns[4:])
    rough = coarse / (2 * np.pi) * coarse_period
    fine_column = fine / (2 * np.pi) * fine_period
    column = fine_column + fine_period * np.round((rough - fine_column) / fine_period)

    camera = description["camera"]
    k = np.array(camera["camera_matrix"]).reshape(3, 3)
    import cv2

    h, w = camera["height"], camera["width"]
    pixels = np.stack(np.meshgrid(np.arange(w), np.arange(h)), axis=-1).reshape(-1, 1, 2).astype(np.float64)
    rays = cv2.undistortPoints(pixels, k, np.array(camera["distortion"])).reshape(h, w, 2)
    rays = np.concatenate([rays, np.ones((h, w, 1))], axis=-1)

    projector = description["projector"]
    to_projector = np.array(description["camera_to_projector"]).reshape(4, 4)
    rotation, shift = to_projector[:3, :3], to_projector[:3, 3]
    # Projector-frame plane x - a z = 0 with a = (column - cx) / fx, written in the camera frame.
    a = (column - projector["cx"]) / projector["fx"]
    normal_p = np.stack([np.ones_like(a), np.zeros_like(a), -a], axis=-1)
    normal_c = normal_p @ rotation  # R^T n, row-wise
    offset = np.einsum("...i,i->...", normal_p, shift)
    t = -offset / np.einsum("...i,...i->...", normal_c, rays)
    points = rays * t[..., None]
    points[amplitude < 20] = np.nan
    return points


def test_encoded_images_decode_to_the_point_map(zemb, mini, tmp_path):
    path = tmp_path / "patterns.npz"
    assert mini.SaveEncodedImagesData(str(path)) is False
    assert last_error(zemb) == (ERROR_NO_DATA, "X1::SaveEncodedImagesData: the camera has not captured yet")
    opts = zemb.X1_CaptureOptions()
    opts.use_auto_noise_removal = False
    assert mini.Capture(opts) is True
    points = np.array(mini.GetPointMap())
    assert mini.SaveEncodedImagesData(str(path)) is True
    archive = np.load(path)
    patterns = archive["patterns"]
    description = json.loads(zipfile.ZipFile(path).read("description.json"))
    assert patterns.shape == (8, 1024, 1280) and patterns.dtype == np.uint8
    decoded = decode(patterns, description)
    both = np.isfinite(decoded[..., 2]) & np.isfinite(points[..., 2])
    assert both.sum() > 0.95 * np.isfinite(points[..., 2]).sum()
    error = np.linalg.norm(decoded[both] - points[both], axis=1)
    assert np.median(error) < 0.05 and np.percentile(error, 99) < 0.3
    assert mini.SaveEncodedImagesData(None) is False and last_error(zemb)[0] == ERROR_INVALID_ARGUMENT
