"""X2 life cycle and what needs no capture: which devices make one, X1 and X2 excluding each other,
calibration and images per camera, extra camera present and absent, options and settings."""
import json

import numpy as np
import pytest

from camera_fixtures import ERROR_BUSY as BUSY
from camera_fixtures import ERROR_INVALID_ARGUMENT as INVALID_ARGUMENT
from camera_fixtures import ERROR_INVALID_HANDLE as INVALID_HANDLE
from camera_fixtures import ERROR_NOT_OPEN as NOT_OPEN
from camera_fixtures import ERROR_NOT_SUPPORTED as NOT_SUPPORTED
from camera_fixtures import X2_PRO as BUILTIN_X2
from camera_fixtures import last_error
from stereo import EXAMPLE_CATALOGUE, example_x2, x2  # noqa: F401


def catalogue_device(serial):
    return next(d for d in json.loads(EXAMPLE_CATALOGUE.read_text())["devices"] if d["serial_number"] == serial)


def test_only_a_two_camera_device_makes_an_x2(system):
    mini = system.SystemFindDevice("ZX1M2103A017")
    cam = system.X2.Create(mini)
    assert not cam.IsValid()
    code, message = last_error(system)
    assert code == NOT_SUPPORTED and "Zemb X1 Mini" in message
    assert system.X2.Create(system.SystemFindDevice(BUILTIN_X2)).IsValid()


def test_x1_and_x2_on_one_device_exclude_each_other_while_open(system):
    device = system.SystemFindDevice(BUILTIN_X2)
    stereo = system.X2.Create(device)
    single = system.X1.Create(device, system.CameraID.CameraID_Right)
    assert stereo.Open()
    assert not single.Open()
    code, message = last_error(system)
    assert code == BUSY and "X2" in message
    stereo.Close()
    assert single.Open()
    assert not stereo.Open() and last_error(system)[0] == BUSY
    system.X1.Destroy(single)
    assert stereo.Open()


def test_destroyed_camera_is_stale(system):
    cam = system.X2.Create(system.SystemFindDevice(BUILTIN_X2))
    copy = system.X2.Create(system.SystemFindDevice(BUILTIN_X2))
    system.X2.Destroy(copy)
    assert not copy.IsValid() and not copy.Open()
    assert last_error(system)[0] == INVALID_HANDLE
    assert cam.IsValid()


def test_operations_on_a_closed_camera_say_it_is_not_open(system):
    cam = system.X2.Create(system.SystemFindDevice(BUILTIN_X2))
    assert cam.GetIntrinsicParameters(system.CameraID.CameraID_Left)[0] is False
    code, message = last_error(system)
    assert code == NOT_OPEN and message == "X2::GetIntrinsicParameters: camera is not open"


def test_calibration_per_camera_matches_the_catalogue(example_x2, zemb):
    described = catalogue_device("ZX2P2204C118")["cameras"]
    for name, cid in [("left", zemb.CameraID.CameraID_Left), ("right", zemb.CameraID.CameraID_Right),
                      ("extra", zemb.CameraID.CameraID_Extra)]:
        camera = described[name]
        ok, k, distortion = example_x2.GetIntrinsicParameters(cid)
        assert ok
        np.testing.assert_allclose(k, [camera["fx"], 0, camera["cx"], 0, camera["fy"], camera["cy"], 0, 0, 1],
                                   rtol=1e-6)
        np.testing.assert_allclose(distortion, camera["distortion"], rtol=1e-6)
        ok, matrix = example_x2.GetExtrinsicMatrix(cid)
        assert ok
        pose = np.array(camera.get("pose_in_left", np.eye(4)), dtype=float)
        np.testing.assert_allclose(np.reshape(matrix, (4, 4)), pose, rtol=1e-6, atol=1e-5)
        assert example_x2.GetImage(cid).GetSize().width == camera["resolution"][0]
        ok, celsius = example_x2.GetCameraTemperature(cid, zemb.CameraTempSelector.CameraTempSelector_Sensor)
        assert ok and 15 < celsius < 80


@pytest.mark.parametrize("call", [
    lambda cam, z: cam.GetImage(z.CameraID.CameraID_Extra).IsValid(),
    lambda cam, z: cam.GetExtrinsicMatrix(z.CameraID.CameraID_Extra)[0],
    lambda cam, z: cam.GetIntrinsicParameters(z.CameraID.CameraID_Both)[0],
    lambda cam, z: cam.GetCameraTemperature(z.CameraID.CameraID_3, z.CameraTempSelector.CameraTempSelector_Camera)[0],
    lambda cam, z: cam.Capture2D(z.CameraID.CameraID_Extra),
], ids=["GetImage", "GetExtrinsicMatrix", "GetIntrinsicParameters", "GetCameraTemperature", "Capture2D"])
def test_a_camera_the_device_lacks_is_an_error(x2, zemb, call):
    assert call(x2, zemb) is False
    code, message = last_error(zemb)
    assert code == INVALID_ARGUMENT and "names no camera" in message


def test_extra_camera_frame_only_where_the_device_has_one(x2, zemb):
    t = zemb.X2_CustomTransformOptions()
    t.coordinate_select = zemb.X2CustomTransformCoordinate.CoordinateSelect_CameraExtra
    assert not x2.SetCustomTransformation(t)
    assert "does not have" in zemb.GetLastErrorMessage()
    t.coordinate_select = zemb.X2CustomTransformCoordinate.CoordinateSelect_CameraRight
    assert x2.SetCustomTransformation(t)
    assert x2.GetCustomTransformation()[1].coordinate_select == t.coordinate_select


@pytest.mark.parametrize("member, value, named", [
    ("projector_color", "ProjectorColor_Green", "projector_color"),
    ("transform_to_camera", "CameraID_Extra", "transform_to_camera"),
    ("line_scanner_scan_time_ms", 0, "line_scanner_scan_time_ms is 0, outside 10 to 60000"),
    ("edge_noise_reduction_threshold", 11, "edge_noise_reduction_threshold is 11, outside 0 to 10"),
    ("capture_mode", "CaptureMode_FixedLineScan", "capture_mode"),
])
def test_options_out_of_range_are_refused_by_name(x2, zemb, member, value, named):
    opts = zemb.X2_CaptureOptions()
    if isinstance(value, str):
        value = getattr(zemb, value)
    setattr(opts, member, value)
    assert not x2.Capture(opts)
    code, message = last_error(zemb)
    assert code == INVALID_ARGUMENT and named in message


def test_settings_file_round_trip_keeps_the_x2_members(x2, zemb, tmp_path):
    path = tmp_path / "x2.json"
    assert x2.SaveSettingToFile(str(path))
    saved = json.loads(path.read_text())
    assert saved["kind"] == "X2" and saved["capture_options"]["line_scanner_laser_position"] == 32768
    saved["capture_options"]["line_scanner_laser_position"] = 1000
    saved["capture_options"]["projector_color"] = 8
    path.write_text(json.dumps(saved))
    assert x2.LoadSettingFromFile(str(path))
    assert x2.SaveSettingToFile(str(path))
    again = json.loads(path.read_text())["capture_options"]
    assert again["line_scanner_laser_position"] == 1000 and again["projector_color"] == 8
    saved["kind"] = "X1"
    path.write_text(json.dumps(saved))
    assert not x2.LoadSettingFromFile(str(path))
    assert "X1" in zemb.GetLastErrorMessage()


def test_saved_options_come_back_as_the_x2_record(x2, zemb, tmp_path, monkeypatch):
    monkeypatch.setenv("ZEMB_STATE_DIR", str(tmp_path))
    opts = zemb.X2_CaptureOptions()
    opts.line_scanner_max_distance = 900
    opts.pointcloud_completion = True
    assert x2.SaveCaptureOptionParameters(opts)
    ok, loaded = x2.LoadCaptureOptionParameters()
    assert ok and loaded.line_scanner_max_distance == 900 and loaded.pointcloud_completion is True
