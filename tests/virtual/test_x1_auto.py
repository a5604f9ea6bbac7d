"""Settings an X1 works out from trial captures, its white balance, and the pattern images it saves."""
import numpy as np
import pytest

import pattern_decoder
from edges import near_edges
import zemb_virtual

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
    # The brightest part of what the measurement sees at that exposure (the fully lit pattern picture):
    # just below saturation.
    lit = zemb_virtual.render_patterns(X1_MINI, exposure=zemb_virtual.Exposure(exposure_time=auto.exposure_time_3d))[0]
    assert 235 < np.percentile(lit, 99.5) < 255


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
        # Off the truth by what the calibration's error leaves (the depths' common offset) and no more.
        apart = points[..., 2] - reference[..., 2]
        good = np.abs(apart - np.nanmedian(apart)) < 0.5
        counts[name] = {"all": int(np.isfinite(points[..., 2]).sum()), "dark": int((np.isfinite(points[..., 2]) & masks["dark"]).sum()),
                        "shiny": int((np.isfinite(points[..., 2]) & masks["shiny"]).sum()),
                        "shiny_good": int((good & masks["shiny"]).sum())}
    assert counts["hdr"]["all"] > counts["defaults"]["all"]
    assert counts["hdr"]["dark"] > 0.9 * masks["dark"].sum() > 9 * counts["defaults"]["dark"]
    # The shiny patch's saturated pixels are recovered from the shorter exposure, but where a mirror lobe
    # saturates it also outshines the diffuse light, so they decode the lobe's column: more of the patch is
    # measured, about as much of it right as before (the reflected columns, up to 8 columns off, mostly
    # wrap into Gray code and phase that disagree and are not measured at all).
    assert counts["hdr"]["shiny"] > counts["defaults"]["shiny"]
    assert counts["hdr"]["shiny_good"] > 0.98 * counts["defaults"]["shiny_good"]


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
    # The spacing of neighbouring points grows with their depth noise, which is the pictures'.
    assert 4 * footprint < auto.noise_removal_distance < 1.4 * 4 * footprint
    assert 10 <= auto.noise_removal_point_number <= 1000
    reference, _ = truth(X1_MINI)
    raw = zemb.X1_CaptureOptions()
    raw.use_auto_noise_removal = False
    assert mini.Capture(raw) and mini.Capture(auto)
    # Stray points 2 mm off, beyond the noise of usable fringes, away from edges (whose blends stay
    # connected to their surfaces).
    away = ~near_edges(reference[..., 2])
    outliers = lambda: int(((np.abs(np.array(mini.GetPointMap())[..., 2] - reference[..., 2]) > 2) & away).sum())  # noqa: E731
    cleaned = outliers()
    assert mini.Capture(raw)
    # (The rest: strays in clusters of a few points, more of them where the lens's blur weakens the fringes.)
    assert cleaned < 0.08 * outliers()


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

@pytest.mark.parametrize("noisy, median_mm, within_mm", [(False, 0.03, 0.2), (True, 0.05, 0.5)],
                         ids=["noise-free", "noisy"])
def test_encoded_images_decode_to_the_point_map(zemb, mini, tmp_path, noisy, median_mm, within_mm):
    """The renderer's pictures of the very capture, decoded here with NumPy and OpenCV alone, give the
    captured points: exactly without noise, within the noise of the pictures with it."""
    path = tmp_path / "patterns.npz"
    assert mini.Capture2D() is True  # an image, but no pattern pictures
    assert mini.SaveEncodedImagesData(str(path)) is False
    assert last_error(zemb) == (ERROR_NO_DATA, "X1::SaveEncodedImagesData: the camera has taken no 3-D capture yet: "
                                               "the pattern pictures are those of a Capture (a 2-D capture projects none)")
    opts = zemb.X1_CaptureOptions()
    opts.use_auto_noise_removal = False
    zemb_virtual.set_noise(noisy)
    try:
        assert mini.Capture(opts) is True
        points = np.array(mini.GetPointMap())
        assert mini.SaveEncodedImagesData(str(path)) is True
    finally:
        zemb_virtual.set_noise(True)
    arrays, description = pattern_decoder.load(path)
    assert list(arrays) == ["patterns"] and description["reference"] == "left"
    assert arrays["patterns"].shape == (1, 14, 1024, 1280) and arrays["patterns"].dtype == np.uint8
    decoded = pattern_decoder.decode(arrays, description, "left")
    both = np.isfinite(decoded[..., 2]) & np.isfinite(points[..., 2])
    assert both.sum() > 0.95 * np.isfinite(points[..., 2]).sum()
    error = np.linalg.norm(decoded[both] - points[both], axis=1)
    # The camera decodes its sensor's values, the archive holds them rounded to bytes.
    assert np.median(error) < median_mm and np.mean(error < within_mm) > 0.98
    assert mini.SaveEncodedImagesData(None) is False and last_error(zemb)[0] == ERROR_INVALID_ARGUMENT


def test_encoded_images_hold_every_hdr_exposure(zemb, mini, tmp_path):
    ok, hdr = mini.GetAutoHdrCaptureSetting()
    assert ok is True and mini.Capture(hdr) is True
    path = tmp_path / "hdr.npz"
    assert mini.SaveEncodedImagesData(str(path)) is True
    arrays, description = pattern_decoder.load(path)
    times = [e["exposure_time"] for e in description["exposures"]]
    assert times == [hdr.GetHDRExposureTimeContent(i) for i in range(hdr.hdr_exposure_times)]
    lit = arrays["patterns"][:, 0].reshape(len(times), -1).mean(axis=1)
    # Longer exposures, brighter pictures; the same exposure twice, the same light but for the noise.
    for i in range(len(times) - 1):
        if times[i] < times[i + 1]:
            assert lit[i] < lit[i + 1]
        else:
            assert lit[i] == pytest.approx(lit[i + 1], rel=1e-3)
    assert lit[0] < lit[-1]


@pytest.mark.parametrize("iterations", [1, 3, 10])
def test_white_balance_that_cannot_make_grey_changes_nothing(zemb, mini, iterations):
    """Under the X1 Mini's blue projector light grey would need a blue ratio far below the sensor's
    0.25: the balance fails saying so and leaves the ratios as they were (it used to report success with
    blue at 0.25, the image's blue falling from 148 to 37 and not grey)."""
    red = zemb.BalanceSelector.BalanceSelector_Red
    assert mini.SetBalanceRatio(red, 1.5)
    opts = zemb.X1_CaptureOptions()  # the projector lights the 2-D image
    assert mini.Capture2D(opts) is True
    before = np.array(mini.GetImage()).reshape(-1, 3).mean(axis=0)
    assert mini.AutoWhiteBalance(iterations, opts, zemb.ROI()) is False
    code, message = last_error(zemb)
    assert code == ERROR_NOT_SUPPORTED
    assert message.startswith("X1::AutoWhiteBalance: the light in the region is too far from white to balance: "
                              "grey would need a blue ratio of 0.0")
    assert "outside 0.25 to 4" in message and message.endswith("the ratios were left as they were")
    ratios = [mini.GetBalanceRatio(getattr(zemb.BalanceSelector, f"BalanceSelector_{c}"))[1]
              for c in ("Red", "Green", "Blue")]
    assert ratios == [1.5, 1.0, 1.0]
    assert mini.Capture2D(opts) is True
    assert np.array(mini.GetImage()).reshape(-1, 3).mean(axis=0) == pytest.approx(before, rel=0.02)
