"""X1 life cycle on the virtual library: creation, one open camera per device, stale handles, the
camera's frame and its handles, and the information a camera gives about its sensor."""
import numpy as np
import pytest

from camera_fixtures import (ERROR_BUSY, ERROR_INVALID_ARGUMENT, ERROR_INVALID_HANDLE, ERROR_NOT_OPEN,
                             ERROR_NOT_SUPPORTED, X1_MINI, X2_PRO, devices, last_error, mini, open_camera,
                             pro)  # noqa: F401 (fixtures)
from zemb_virtual import cameras as hardware


@pytest.mark.parametrize("serial, camid, works", [
    (X1_MINI, "CameraID_Left", True),
    (X1_MINI, "CameraID_Right", False),
    (X2_PRO, "CameraID_Left", True),
    (X2_PRO, "CameraID_Right", True),
    (X2_PRO, "CameraID_Both", False),
    (X2_PRO, "CameraID_NONE", False),
])
def test_create_needs_a_camera_of_the_device(devices, serial, camid, works):
    zemb = devices
    camera = zemb.X1.Create(zemb.SystemFindDevice(serial), getattr(zemb.CameraID, camid))
    assert camera.IsValid() is works
    if not works:
        code, message = last_error(zemb)
        assert code == ERROR_INVALID_ARGUMENT and message.startswith("X1::Create: camera id")


def test_create_refuses_a_stale_device_and_a_stopped_system(zemb, devices):
    device = zemb.SystemFindDevice(X1_MINI)
    zemb.Device.Destroy(device)
    assert zemb.X1.Create(device).IsValid() is False
    assert last_error(zemb)[0] == ERROR_INVALID_HANDLE
    live = zemb.SystemFindDevice(X1_MINI)
    zemb.SystemShutdown()
    assert zemb.X1.Create(live).IsValid() is False
    assert last_error(zemb) == (-2, "X1::Create: system is not initialized")


def test_one_open_camera_per_device(zemb, devices):
    device = zemb.SystemFindDevice(X2_PRO)
    left, right = zemb.X1.Create(device), zemb.X1.Create(device, zemb.CameraID.CameraID_Right)
    assert left.Open() is True and left.Open() is True  # a second Open of the same camera is harmless
    assert right.Open() is False
    code, message = last_error(zemb)
    assert code == ERROR_BUSY
    assert message == (f'X1::Open: device "{X2_PRO}" is held open by another X1 camera on its left camera; '
                       "close or destroy that camera first")
    assert right.IsOpen() is False
    left.Close()
    assert right.Open() is True and right.IsOpen() is True
    zemb.X1.Destroy(right)  # destroying an open camera closes it
    assert left.Open() is True


def test_cameras_of_two_devices_open_together(zemb, devices):
    assert open_camera(zemb, X1_MINI).IsOpen() and open_camera(zemb, X2_PRO).IsOpen()


CALLS_NEEDING_AN_OPEN_CAMERA = [
    ("Capture", lambda z, c: c.Capture()),
    ("Capture", lambda z, c: c.Capture(z.X1_CaptureOptions())),
    ("Capture2D", lambda z, c: c.Capture2D(z.X1_CaptureOptions())),
    ("GetCameraResolution", lambda z, c: c.GetCameraResolution()[0]),
    ("GetIntrinsicParameters", lambda z, c: c.GetIntrinsicParameters()[0]),
    ("GetExposureTimeRange", lambda z, c: c.GetExposureTimeRange()[0]),
    ("GetCameraTemperature", lambda z, c: c.GetCameraTemperature(z.CameraTempSelector.CameraTempSelector_Sensor)[0]),
    ("GetProjectorTemperature", lambda z, c: c.GetProjectorTemperature()[0]),
    ("SetBalanceRatio", lambda z, c: c.SetBalanceRatio(z.BalanceSelector.BalanceSelector_Red, 1.0)),
    ("SetCustomTransformation", lambda z, c: c.SetCustomTransformation(z.X1_CustomTransformOptions())),
    ("CheckRoi", lambda z, c: c.CheckRoi(z.ROI())),
    ("GetRoiRange", lambda z, c: c.GetRoiRange()[0]),
    ("SaveSettingToFile", lambda z, c: c.SaveSettingToFile("/tmp/never-written.json")),
    ("LoadCaptureOptionParameters", lambda z, c: c.LoadCaptureOptionParameters()[0]),
    ("GetProtectiveCoverStatus", lambda z, c: c.GetProtectiveCoverStatus()[0]),
    ("GetPointMap", lambda z, c: c.GetPointMap().IsValid()),
]


@pytest.mark.parametrize("name, call", CALLS_NEEDING_AN_OPEN_CAMERA, ids=[n for n, _ in CALLS_NEEDING_AN_OPEN_CAMERA])
def test_a_closed_camera_says_it_is_not_open(zemb, devices, name, call):
    camera = zemb.X1.Create(zemb.SystemFindDevice(X2_PRO))
    assert call(zemb, camera) is False
    assert last_error(zemb) == (ERROR_NOT_OPEN, f"X1::{name}: camera is not open")


@pytest.mark.parametrize("name, call", CALLS_NEEDING_AN_OPEN_CAMERA, ids=[n for n, _ in CALLS_NEEDING_AN_OPEN_CAMERA])
def test_stale_and_forged_handles_fail_cleanly(zemb, devices, name, call):
    camera = open_camera(zemb, X1_MINI)
    copy = zemb.X1.Create(zemb.SystemFindDevice(X1_MINI))  # another handle value to forge from
    zemb.X1.Destroy(camera)
    for handle in (camera, zemb.X1()):
        assert call(zemb, handle) is False
        assert last_error(zemb) == (ERROR_INVALID_HANDLE, f"X1::{name}: invalid or destroyed X1 camera handle")
        assert handle.IsValid() is False and handle.IsOpen() is False
    assert copy.IsValid() is True


def test_frame_handles_belong_to_the_camera(zemb, mini):
    points, image = mini.GetPointMap(), mini.GetImage()
    depth, confidence = mini.GetDepthMap(), mini.GetConfidenceMap()
    assert points.IsValid() and image.IsValid() and depth.IsValid() and confidence.IsValid()
    assert (points.GetSize().width, points.GetSize().height) == (1280, 1024)
    assert image.GetType() == zemb.ImageTypeEnum.RGB8  # the X1 Mini's sensor is colour
    assert np.asarray(points).shape == (1024, 1280, 3)
    # The same frame every time, refused to Destroy.
    again = mini.GetPointMap()
    assert np.asarray(again).__array_interface__["data"][0] == np.asarray(points).__array_interface__["data"][0]
    assert zemb.PointMapDestroy(points) is None and points.IsValid() is True
    assert zemb.ImageDestroy(image) is None and image.IsValid() is True
    assert "belongs to a camera" in zemb.GetLastErrorMessage()
    # Clone gives a map of the caller's own that outlives the camera.
    kept = points.Clone()
    zemb.X1.Destroy(mini)
    for handle in (points, image, depth, confidence):
        assert handle.IsValid() is False
    assert np.asarray(points).size == 0 and np.asarray(image).size == 0
    assert kept.IsValid() is True and np.asarray(kept).shape == (1024, 1280, 3)
    zemb.PointMapDestroy(kept)


def test_frame_lasts_across_close_and_open(zemb, mini):
    address = np.asarray(mini.GetPointMap()).__array_interface__["data"][0]
    mini.Close()
    assert mini.GetPointMap().IsValid() is False and last_error(zemb)[0] == ERROR_NOT_OPEN
    assert mini.Open() is True
    assert np.asarray(mini.GetPointMap()).__array_interface__["data"][0] == address


@pytest.mark.parametrize("serial, camid, size, exposure, gain, gamma", [
    (X1_MINI, "CameraID_Left", (1280, 1024), (3, 100), (0.0, 16.0), (0.25, 4.0)),
    (X2_PRO, "CameraID_Right", (2048, 1536), (2, 200), (0.0, 24.0), (0.1, 4.0)),
])
def test_sensor_information_follows_the_catalogue(zemb, devices, serial, camid, size, exposure, gain, gamma):
    camera = open_camera(zemb, serial, getattr(zemb.CameraID, camid))
    ok, resolution = camera.GetCameraResolution()
    assert ok and (resolution.width, resolution.height) == size
    assert camera.GetExposureTimeRange() == (True,) + exposure
    assert camera.GetGainRange() == (True,) + gain
    assert camera.GetGammaRange() == pytest.approx((True,) + gamma)
    ok, matrix, distortion = camera.GetIntrinsicParameters()
    expected = {X1_MINI: ([1851.6, 0, 639.2, 0, 1850.9, 511.7, 0, 0, 1], [-0.0724, 0.1103, 0.00031, -0.00022, -0.0197]),
                X2_PRO: ([2406.9, 0, 1025.1, 0, 2407.3, 766.2, 0, 0, 1], [-0.0598, 0.0902, -0.00011, 0.00024, -0.0175])}
    assert ok and matrix == pytest.approx(expected[serial][0]) and distortion == pytest.approx(expected[serial][1])


def test_balance_ratios_on_a_colour_and_a_mono_sensor(zemb, mini):
    red, blue = zemb.BalanceSelector.BalanceSelector_Red, zemb.BalanceSelector.BalanceSelector_Blue
    assert mini.GetBalanceRatio(red) == (True, 1.0)
    assert mini.GetBalanceRange(blue) == (True, 0.25, 4.0)
    assert mini.SetBalanceRatio(blue, 1.5) is True and mini.GetBalanceRatio(blue) == (True, 1.5)
    assert mini.SetBalanceRatio(blue, 4.5) is False
    assert last_error(zemb)[0] == ERROR_INVALID_ARGUMENT and mini.GetBalanceRatio(blue) == (True, 1.5)
    assert mini.SetBalanceRatio(zemb.BalanceSelector.BalanceSelector_None, 1.0) is False
    mono = open_camera(zemb, X2_PRO)
    assert mono.SetBalanceRatio(red, 1.0) is False
    assert last_error(zemb) == (ERROR_NOT_SUPPORTED, 'X1::SetBalanceRatio: the left camera of "Zemb X2 Pro" is a '
                                                     "mono sensor: it has no colour balance")
    assert mono.GetBalanceRatio(red)[0] is False and mono.GetBalanceRange(red)[0] is False


def test_bandwidth_is_a_gige_budget_with_a_floor(zemb, mini, pro):
    assert pro.SetBandwidth(0.5) is True and pro.SetBandwidth(1) is True
    for refused in (0.0, 1e-9, 0.099, -0.1, 1.01, float("nan")):
        assert pro.SetBandwidth(refused) is False and last_error(zemb)[0] == ERROR_INVALID_ARGUMENT
    assert "is outside 0.1 to 1" in zemb.GetLastErrorMessage()
    # The floor bounds the frame's transfer: 2048 x 1536 pixels of 65 bytes at a tenth of 125 MB/s.
    assert pro.SetBandwidth(0.1) is True and pro.Capture() is True
    transfer = 2048 * 1536 * 65 / 12.5e6
    assert transfer < hardware.last_capture_seconds(X2_PRO) < transfer + 0.05  # exposures: Normal's 14 pictures of 1.1 ms
    assert mini.SetBandwidth(0.5) is False
    code, message = last_error(zemb)
    assert code == ERROR_NOT_SUPPORTED and "is on USB" in message
    assert mini.SetBandwidth(1) is True  # a USB device's whole link, the one value it holds


def test_custom_transformation_round_trip_and_refusals(zemb, mini):
    transform = zemb.X1_CustomTransformOptions()
    transform.coordinate_select = zemb.X1CustomTransformCoordinate.CoordinateSelect_Camera
    matrix = np.eye(4)
    matrix[:3, 3] = (10, -20, 30)
    transform.SetTransform(matrix)
    assert mini.SetCustomTransformation(transform) is True
    ok, got = mini.GetCustomTransformation()
    assert ok and got.coordinate_select == zemb.X1CustomTransformCoordinate.CoordinateSelect_Camera
    bad = zemb.X1_CustomTransformOptions()
    bad.SetTransform(np.ones((4, 4)))
    assert mini.SetCustomTransformation(bad) is False
    assert last_error(zemb) == (ERROR_INVALID_ARGUMENT,
                                "X1::SetCustomTransformation: custom transformation: the matrix's last row is not 0 0 0 1")
    assert mini.GetCustomTransformation()[1].coordinate_select == zemb.X1CustomTransformCoordinate.CoordinateSelect_Camera


@pytest.mark.parametrize("roi, valid, adjusted", [
    ((0, 0, 0, 0), True, (0, 0, 0, 0)),
    ((8, 2, 640, 480), True, (8, 2, 640, 480)),
    ((0, 0, 1280, 1024), True, (0, 0, 1280, 1024)),
    ((3, 1, 642, 481), False, (0, 2, 640, 482)),
    ((1270, 1000, 64, 64), False, (1216, 960, 64, 64)),
    ((-5, -3, 10, 10), False, (0, 0, 64, 64)),
    ((0, 0, 5000, 5000), False, (0, 0, 1280, 1024)),
])
def test_region_rules(zemb, mini, roi, valid, adjusted):
    assert mini.CheckRoi(zemb.ROI(*roi)) is valid
    if not valid:
        code, message = last_error(zemb)
        assert code == ERROR_INVALID_ARGUMENT and message.startswith("X1::CheckRoi: region of interest: ")
    fixed = mini.AutoAdjustRoi(zemb.ROI(*roi))
    assert (fixed.x, fixed.y, fixed.width, fixed.height) == adjusted
    assert mini.CheckRoi(fixed) is True
    ok, limits = mini.GetRoiRange()
    assert ok and (limits.x_step, limits.y_step, limits.width_step, limits.height_step) == (8, 2, 8, 2)
    assert (limits.width_min, limits.height_min, limits.width_max, limits.height_max) == (64, 64, 1280, 1024)


@pytest.mark.parametrize("serial, camid", [(X1_MINI, "CameraID_Left"), (X2_PRO, "CameraID_Left"),
                                           (X2_PRO, "CameraID_Right")])
def test_extrinsic_matrix_takes_camera_points_into_the_projector_frame(zemb, devices, serial, camid):
    import zemb_virtual

    camera = open_camera(zemb, serial, getattr(zemb.CameraID, camid))
    ok, matrix = camera.GetExtrinsicMatrix()
    assert ok is True
    truth = (np.linalg.inv(zemb_virtual.projector_pose(serial)) @
             zemb_virtual.camera_pose(serial, getattr(zemb.CameraID, camid)))
    # The reported calibration: the true poses up to what the factory calibration got wrong (hundredths
    # of a milliradian and of a millimetre).
    reported = np.array(matrix).reshape(4, 4)
    np.testing.assert_allclose(reported[:3, :3], truth[:3, :3], atol=1e-4)
    np.testing.assert_allclose(reported[:3, 3], truth[:3, 3], atol=0.1)
    assert not np.allclose(truth, np.eye(4))  # a real baseline between camera and projector
