"""What an X2 works out from trial captures, its white balance and the pattern pictures it saves: the
same shared code as an X1's, so the cases where both kinds behave alike run on both."""
import json

import numpy as np
import pytest

import pattern_decoder
import stereo
from camera_fixtures import (ERROR_INVALID_ARGUMENT, ERROR_NO_DATA, ERROR_NOT_SUPPORTED, X1_MINI, X2_PRO, devices,
                             last_error, open_camera, patch_masks, restore)  # noqa: F401 (fixtures)
from conftest import ROOT
from stereo import load_catalogue, noiseless, open_x2, true_points, x2  # noqa: F401 (fixtures)

SURFACE_MM = {X1_MINI: 450.0, X2_PRO: 800.0}  # the work surface's distance from each device's left camera


class Kind:
    """One camera kind on one device: its camera, its option record and how its images are read."""

    def __init__(self, zemb, name, serial):
        self.name, self.serial = name, serial
        if name == "X1":
            self.camera, self.options = open_camera(zemb, serial), zemb.X1_CaptureOptions
            self.image = lambda: np.array(self.camera.GetImage())
            self.fx = self.camera.GetIntrinsicParameters()[1][0]
        else:
            self.camera, self.options = open_x2(zemb, serial), zemb.X2_CaptureOptions
            self.image = lambda: np.array(self.camera.GetImage(zemb.CameraID.CameraID_Left))
            self.fx = self.camera.GetIntrinsicParameters(zemb.CameraID.CameraID_Left)[1][0]


@pytest.fixture(params=[("X1", X1_MINI), ("X2", X2_PRO)], ids=["X1 Mini", "X2 Pro"])
def kind(request, devices):
    return Kind(devices, *request.param)


def test_auto_exposure_puts_the_brightest_part_just_below_saturation(zemb, kind):
    """The brightest part of what the measurement sees (the fully lit pattern picture, whose saturation
    loses points) lies just below saturation at the exposure worked out."""
    import zemb_virtual

    opts = kind.options()
    opts.exposure_time_3d = 3
    ok, auto = kind.camera.GetAutoCaptureSetting(opts)
    assert ok is True, zemb.GetLastErrorMessage()
    assert opts.exposure_time_3d == 3 and 3 < auto.exposure_time_3d <= 100 and auto.hdr_exposure_times == 0
    lit = zemb_virtual.render_patterns(kind.serial, exposure=zemb_virtual.Exposure(exposure_time=auto.exposure_time_3d))[0]
    assert 235 < np.percentile(lit, 99.5) < 255


def test_auto_noise_removal_from_the_point_density(zemb, kind):
    ok, auto = kind.camera.GetAutoNoiseRemovalSetting(kind.options())
    assert ok is True and auto.use_auto_noise_removal is False
    footprint = SURFACE_MM[kind.serial] / kind.fx  # mm between neighbouring points on the work surface
    # The spacing of neighbouring points grows with their depth noise, which is the pictures'.
    assert 4 * footprint < auto.noise_removal_distance < 1.4 * 4 * footprint
    assert 10 <= auto.noise_removal_point_number <= 1000


@pytest.mark.parametrize("call", ["GetAutoCaptureSetting", "GetAutoHdrCaptureSetting"])
def test_auto_settings_refuse_a_region_off_the_grid(zemb, kind, call):
    opts = kind.options()
    ok, returned = getattr(kind.camera, call)(opts, zemb.ROI(3, 0, 64, 64))
    assert ok is False and last_error(zemb)[0] == ERROR_INVALID_ARGUMENT
    assert returned.exposure_time_3d == opts.exposure_time_3d and returned.hdr_exposure_times == 0


@pytest.mark.parametrize("iterations, code", [(0, ERROR_INVALID_ARGUMENT), (11, ERROR_INVALID_ARGUMENT),
                                              (3, None)])
def test_white_balance_rounds_and_mono_sensors(zemb, kind, iterations, code):
    """The X1 Mini is colour and counts the rounds (under the room's white light: its blue projector's
    cannot be balanced); both cameras of the X2 Pro are mono and refuse."""
    opts = kind.options()
    opts.use_projector_capturing_2d_image = False
    opts.exposure_time_2d = 100
    ok = kind.camera.AutoWhiteBalance(iterations, opts, zemb.ROI())
    if kind.serial == X2_PRO:
        assert ok is False
        assert last_error(zemb) == (ERROR_NOT_SUPPORTED,
                                    f"{kind.name}::AutoWhiteBalance: a mono sensor has no colour balance to adjust")
    else:
        assert ok is (code is None) and (code is None or last_error(zemb)[0] == code)


@pytest.mark.parametrize("hdr, shiny_gain, dark_share", [(False, 0.9, 0.1), (True, 1.01, 0.9)], ids=["auto", "auto HDR"])
def test_auto_settings_measure_the_dark_and_shiny_patches(zemb, kind, hdr, shiny_gain, dark_share):
    """The options worked out measure the dark patch, which the defaults leave, and the HDR ones more of
    the shiny patch: its reflection outliers come anew with each exposure, and three exposures that all
    measure it outvote them. One exposure keeps about what the defaults measure there (outliers are drawn
    at random: a few per cent either way). A point counts when it lies within 1 mm of the patches'
    plane."""
    opts = kind.options()
    cid = None if kind.name == "X1" else zemb.CameraID.CameraID_Left
    ok, auto = (kind.camera.GetAutoHdrCaptureSetting if hdr else kind.camera.GetAutoCaptureSetting)(opts)
    assert ok is True
    masks = patch_masks(kind.camera, kind.serial, cid)
    plane = patch_plane(kind, cid)
    import zemb_virtual

    zemb_virtual.set_seed(3)  # the counts of one noise sequence: outliers vary a few per cent from draw to draw
    counts, points_of = {}, {}
    for name, chosen in (("defaults", opts), ("auto", auto)):
        assert kind.camera.Capture(chosen) is True
        points = points_of[name] = np.array(kind.camera.GetPointMap())
        on_plane = np.abs(points[..., 2] - plane) < 1.0  # reflection outliers are 1 to 8 mm off
        counts[name] = {patch: int((on_plane & mask).sum()) for patch, mask in masks.items()}
    if kind.name == "X2":
        pytest.xfail("the partner camera matches too little of the dark patch's weak fringes and of the "
                     "shiny patch, where it sees the mirror lobe that the reference camera does not")
    # The dark patch by its points at all: its fringes are weak. One exposure set by the brightest parts
    # leaves most of them under the contrast threshold; the HDR exposures measure nearly all.
    dark = {name: int((np.isfinite(points_of[name][..., 2]) & masks["dark"]).sum()) for name in points_of}
    assert dark["auto"] > dark_share * masks["dark"].sum() and dark["auto"] > 5 * dark["defaults"], (dark, counts)
    assert counts["auto"]["shiny"] > shiny_gain * counts["defaults"]["shiny"], counts


def patch_plane(kind, cid):
    """Depth along each pixel's ray where it meets the patches' plane (z = 0.05 mm in the world)."""
    import cv2

    import zemb_virtual

    pose = zemb_virtual.camera_pose(kind.serial) if cid is None else zemb_virtual.camera_pose(kind.serial, cid)
    _, k, distortion = kind.camera.GetIntrinsicParameters() if cid is None else kind.camera.GetIntrinsicParameters(cid)
    size = kind.camera.GetCameraResolution()[1]
    w, h = size.width, size.height
    pixels = np.stack(np.meshgrid(np.arange(w), np.arange(h)), axis=-1).reshape(-1, 1, 2).astype(np.float64)
    rays = cv2.undistortPoints(pixels, np.array(k).reshape(3, 3), np.array(distortion)).reshape(h, w, 2)
    rays = np.concatenate([rays, np.ones((h, w, 1))], axis=-1)
    world_z = rays @ pose[2, :3]
    return (0.05 - pose[2, 3]) / world_z


# --- white balance on a colour X2 -----------------------------------------------------------------------

@pytest.fixture
def colour_x2(zemb, tmp_path):
    """An open X2 on a device like the example X2 Pro whose two cameras are colour."""
    catalogue = json.loads((ROOT / "examples" / "devices.json").read_text())
    device = catalogue["devices"][0]
    for side in ("left", "right"):
        device["cameras"][side]["color"] = True
    catalogue["devices"] = [device]
    path = tmp_path / "colour.json"
    path.write_text(json.dumps(catalogue))
    load_catalogue(path)
    assert zemb.SystemInit()
    cam = open_x2(zemb, device["serial_number"])
    yield cam
    zemb.X2.Destroy(cam)
    restore(device["serial_number"])
    zemb.SystemShutdown()
    load_catalogue(None)


def test_white_balance_of_a_colour_x2_makes_grey_grey(zemb, colour_x2):
    opts = zemb.X2_CaptureOptions()
    opts.use_projector_capturing_2d_image = False  # the room's white light
    opts.exposure_time_2d = 100
    left = zemb.CameraID.CameraID_Left

    def surface_colour():
        assert colour_x2.Capture2D(left, opts) is True
        return np.array(colour_x2.GetImage(left))[100:300, 1400:1800].reshape(-1, 3).mean(axis=0)

    before = surface_colour()
    assert before[2] > 1.3 * before[0]  # the raw sensor is bluish
    assert colour_x2.AutoWhiteBalance(3, opts, zemb.ROI(1400, 100, 400, 200)) is True
    after = surface_colour()
    assert after == pytest.approx([after[1]] * 3, rel=0.03)


# --- pattern pictures -----------------------------------------------------------------------------------

@pytest.mark.parametrize("reference", ["CameraID_Left", "CameraID_Right"])
def test_encoded_images_of_both_cameras_decode_to_the_surface(zemb, x2, noiseless, tmp_path, reference):
    """Each camera's pictures, decoded with its own calibration from the archive, give the reference
    camera's point map as closely as the calibrations of the stereo pair and of the projector agree;
    decoded with the true optics, each camera's give the surface that camera sees, moved into the
    reference frame with those optics alone."""
    path = tmp_path / "x2.npz"
    assert x2.SaveEncodedImagesData(str(path)) is False
    assert last_error(zemb) == (ERROR_NO_DATA, "X2::SaveEncodedImagesData: the camera has taken no 3-D capture yet: "
                                               "the pattern pictures are those of a Capture (a 2-D capture projects none)")
    cid = getattr(zemb.CameraID, reference)
    opts = zemb.X2_CaptureOptions()
    opts.transform_to_camera, opts.enable_2d_in_capture = cid, False
    assert x2.Capture(opts) is True
    points = np.array(x2.GetPointMap())
    assert x2.SaveEncodedImagesData(str(path)) is True
    arrays, description = pattern_decoder.load(path)
    assert sorted(arrays) == ["patterns_left", "patterns_right"]
    assert all(a.shape == (1, 14, 1536, 2048) for a in arrays.values())
    name = reference.split("_")[1].lower()
    other = "right" if name == "left" else "left"
    assert description["reference"] == name

    decoded = pattern_decoder.decode(arrays, description, name)
    both = np.isfinite(decoded[..., 2]) & np.isfinite(points[..., 2])
    assert both.sum() > 0.95 * np.isfinite(points[..., 2]).sum()
    error = np.linalg.norm(decoded[both] - points[both], axis=1)
    assert np.median(error) < 1.0 and np.mean(error < 2.0) > 0.98

    # Both cameras' decoded points against the world's truth of what each sees, compared in the reference
    # frame.
    description = pattern_decoder.with_true_optics(description, X2_PRO)
    decoded = pattern_decoder.decode(arrays, description, name)
    truth = true_points(X2_PRO, cid)
    seen = np.isfinite(decoded[..., 2]) & np.isfinite(truth[..., 2])
    error = np.linalg.norm(decoded[seen] - truth[seen], axis=1)
    assert np.median(error) < 0.1 and np.mean(error < 0.3) > 0.98
    partner = pattern_decoder.decode(arrays, description, other)
    truth = true_points(X2_PRO, getattr(zemb.CameraID, f"CameraID_{other.capitalize()}"))
    seen = np.isfinite(partner[..., 2]) & np.isfinite(truth[..., 2])
    assert seen.sum() > 0.5 * partner[..., 2].size
    to_reference = pattern_decoder.camera_to_camera(description, other, name)
    moved = lambda p: p @ to_reference[:3, :3].T + to_reference[:3, 3]  # noqa: E731
    error = np.linalg.norm(moved(partner[seen]) - moved(truth[seen]), axis=1)
    assert np.median(error) < 0.1 and np.mean(error < 0.3) > 0.98


def test_encoded_images_keep_the_last_3d_capture(zemb, x2, tmp_path):
    """A 2-D capture after the 3-D one leaves the measurement to save; the same capture saves the same
    pictures twice (its own noise seeds, rendered again)."""
    assert x2.Capture() is True
    assert x2.Capture2D(zemb.CameraID.CameraID_Right) is True
    first, second = tmp_path / "a.npz", tmp_path / "b.npz"
    assert x2.SaveEncodedImagesData(str(first)) is True and x2.SaveEncodedImagesData(str(second)) is True
    assert first.read_bytes() == second.read_bytes()
    arrays, _ = pattern_decoder.load(first)
    assert arrays["patterns_left"].std() > 10 and not np.array_equal(arrays["patterns_left"], arrays["patterns_right"])
