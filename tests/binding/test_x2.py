"""The X2 camera binding: what differs from X1 (camera ids, zero presets, the correspondence map, the fixed
line scan and its overloads, no balance ratios), and the binding kinds as X2 uses them."""
import struct

import pytest

from conftest import DEVICE_HANDLE as DEVICE
from conftest import native_address

CAM = [3, 7]
OPTIONS_SIZE = 248
LEFT, RIGHT, EXTRA = 1, 2, 4

ORDER = (
    "__init__ Create Destroy Open IsOpen Close IsValid IsPhysicallyConnected Capture StartFixedLineScan "
    "GetFixedLineScanPointMap StopFixedLineScan Capture2D SetBandwidth SetCustomTransformation "
    "GetCustomTransformation GetCameraResolution GetProjectorTemperature GetImage GetPointMap GetConfidenceMap "
    "GetCorrespondMap SaveEncodedImagesData GetDepthMap AutoWhiteBalance GetExtrinsicMatrix GetIntrinsicParameters "
    "GetExposureTimeRange GetGainRange GetGammaRange GetCameraTemperature SaveCaptureOptionParameters "
    "LoadCaptureOptionParameters GetAutoCaptureSetting GetAutoHdrCaptureSetting GetAutoNoiseRemovalSetting "
    "LoadSettingFromFile SaveSettingToFile CheckRoi AutoAdjustRoi GetRoiRange OpenProtectiveCover "
    "CloseProtectiveCover ResetProtectiveCover OpenProtectiveCoverAsync CloseProtectiveCoverAsync "
    "GetProtectiveCoverStatus"
).split()


@pytest.fixture
def cam(zemb, fake, device):
    """An X2 holding CAM, with a clean call log."""
    fake.script("X2::Create", result=CAM)
    camera = zemb.X2.Create(device)
    fake.reset()
    return camera


def contents(given):
    """The bytes of a record or buffer the double recorded as [contents, address]."""
    return given[0]


def options_with(exposure_3d):
    """An X2 capture-options record in the library's layout, zero but for exposure_time_3d."""
    raw = bytearray(OPTIONS_SIZE)
    struct.pack_into("<i", raw, 28, exposure_3d)
    return bytes(raw)


def floats(values):
    return struct.pack(f"<{len(values)}f", *values)


def test_methods_in_registration_order(zemb):
    assert [k for k in vars(zemb.X2) if not k.startswith("_") or k == "__init__"] == ORDER


@pytest.mark.parametrize("name", ["SetBalanceRatio", "GetBalanceRatio", "GetBalanceRange"])
def test_no_balance_ratios(zemb, name):
    assert not hasattr(zemb.X2, name)


def test_create_takes_the_device_only(zemb, fake, device):
    fake.script("X2::Create", result=CAM)
    cam = zemb.X2.Create(device=device)
    assert fake.calls() == [("X2::Create", [DEVICE])]
    cam.IsValid()
    assert fake.calls("X2::IsValid") == [[CAM]]
    fake.reset()
    with pytest.raises(TypeError, match="incompatible function arguments"):
        zemb.X2.Create(device, zemb.CameraID.CameraID_0)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        zemb.X2.Create(None)
    assert fake.calls() == []


def test_default_camera_names_nothing(zemb, fake):
    cam = zemb.X2()
    assert fake.calls() == []
    cam.Open()
    assert zemb.X2.Destroy(cam) is None
    assert fake.calls() == [("X2::Open", [[0, 0]]), ("X2::Destroy", [[0, 0]])]


def test_destroy_leaves_what_the_library_wrote_in_the_object(zemb, fake, cam):
    fake.script("X2::Destroy", handle=[0, 0])
    zemb.X2.Destroy(cam)
    cam.IsOpen()
    assert fake.calls() == [("X2::Destroy", [CAM]), ("X2::IsOpen", [[0, 0]])]


@pytest.mark.parametrize("name", ["Open", "IsOpen", "IsValid", "IsPhysicallyConnected", "StopFixedLineScan",
                                  "OpenProtectiveCover", "CloseProtectiveCover", "ResetProtectiveCover",
                                  "OpenProtectiveCoverAsync", "CloseProtectiveCoverAsync"])
@pytest.mark.parametrize("answer", [True, False])
def test_plain_calls_release_the_lock_and_return_the_answer(cam, fake, name, answer):
    fake.script(f"X2::{name}", result=answer)
    assert getattr(cam, name)() is answer
    assert fake.calls() == [(f"X2::{name}", [CAM])]
    assert fake.lock_held(f"X2::{name}") is False


def test_close_returns_none(cam, fake):
    assert cam.Close() is None
    assert fake.calls() == [("X2::Close", [CAM])]


@pytest.mark.parametrize("name", ["Capture", "StartFixedLineScan"])
def test_overloads_with_options_give_a_private_copy_and_without_reach_the_plain_call(zemb, cam, fake, name):
    o = zemb.X2_CaptureOptions()
    o.exposure_time_3d = 77
    fake.script(f"X2::{name}", result=True)
    assert getattr(cam, name)(o) is True
    assert getattr(cam, name)() is True
    (with_options, without) = fake.calls(f"X2::{name}")
    record, address = with_options[1]
    assert struct.unpack_from("<i", record, 28) == (77,)
    assert address != native_address(o)
    assert without == [CAM]
    assert fake.lock_held(f"X2::{name}") is False
    fake.reset()
    for bad in [lambda: getattr(cam, name)(None), lambda: getattr(cam, name)(opts=o),
                lambda: getattr(cam, name)(zemb.X1_CaptureOptions())]:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            bad()
    assert fake.calls() == []


def test_capture_2d_hands_over_the_callers_record(zemb, cam, fake):
    o = zemb.X2_CaptureOptions()
    o.exposure_time_2d = 33
    cam.Capture2D(zemb.CameraID.CameraID_Right, o)
    cam.Capture2D(cid=zemb.CameraID.CameraID_Left, opts=o)
    calls = fake.calls("X2::Capture2D")
    assert [c[1] for c in calls] == [RIGHT, LEFT]
    for call in calls:
        record, address = call[2]
        assert address == native_address(o) and struct.unpack_from("<i", record, 24) == (33,)


def test_capture_2d_with_the_camera_id_alone_uses_the_cameras_own_options(zemb, cam, fake):
    fake.script("X2::Capture2D", result=True)
    assert cam.Capture2D(zemb.CameraID.CameraID_Extra) is True
    assert cam.Capture2D(cid=zemb.CameraID.CameraID_Left) is True
    assert fake.calls() == [("X2::Capture2D", [CAM, EXTRA]), ("X2::Capture2D", [CAM, LEFT])]
    fake.reset()
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cam.Capture2D()
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cam.Capture2D(LEFT)
    assert fake.calls() == []


def test_fixed_line_scan_point_map_new_or_into_the_callers_map(zemb, cam, fake):
    fake.script("X2::GetFixedLineScanPointMap", result=[11, 2])
    first = cam.GetFixedLineScanPointMap()
    second = cam.GetFixedLineScanPointMap()
    assert isinstance(first, zemb.PointMap) and first is not second
    first.IsValid()
    assert fake.calls("PointMap::IsValid") == [[[11, 2]]]
    fake.reset()

    target = zemb.PointMap()
    fake.script("X2::GetFixedLineScanPointMap", result=True, map=[21, 4])
    assert cam.GetFixedLineScanPointMap(target) is True
    target.IsValid()
    assert fake.calls() == [("X2::GetFixedLineScanPointMap", [CAM, [0, 0]]), ("PointMap::IsValid", [[21, 4]])]
    fake.reset()
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cam.GetFixedLineScanPointMap(None)
    assert fake.calls() == []


@pytest.mark.parametrize("name, cls", [("GetPointMap", "PointMap"), ("GetConfidenceMap", "ConfidenceMap"),
                                       ("GetCorrespondMap", "CorrespondMap"), ("GetDepthMap", "DepthMap")])
def test_map_getters_return_new_objects(zemb, cam, fake, name, cls):
    fake.script(f"X2::{name}", result=[8, 1])
    a, b = getattr(cam, name)(), getattr(cam, name)()
    assert type(a) is getattr(zemb, cls) and a is not b
    assert fake.calls() == [(f"X2::{name}", [CAM])] * 2


def test_image_needs_a_positional_camera_id(zemb, cam, fake):
    fake.script("X2::GetImage", result=[6, 6])
    image = cam.GetImage(zemb.CameraID.CameraID_Right)
    assert isinstance(image, zemb.Image)
    assert fake.calls() == [("X2::GetImage", [CAM, RIGHT])]
    fake.reset()
    for bad in [lambda: cam.GetImage(), lambda: cam.GetImage(cid=zemb.CameraID.CameraID_Right),
                lambda: cam.GetImage(2), lambda: cam.GetImage(None)]:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            bad()
    assert fake.calls() == []


@pytest.mark.parametrize("cid, value", [("CameraID_Left", LEFT), ("CameraID_Right", RIGHT)])
def test_calibration_arrays_start_as_zeros(zemb, cam, fake, cid, value):
    cam_id = getattr(zemb.CameraID, cid)
    assert cam.GetExtrinsicMatrix(cam_id) == (False, [0.0] * 16)
    assert cam.GetIntrinsicParameters(cam_id) == (False, [0.0] * 9, [0.0] * 5)
    (extrinsic,) = fake.calls("X2::GetExtrinsicMatrix")
    (intrinsic,) = fake.calls("X2::GetIntrinsicParameters")
    assert extrinsic[1] == value and contents(extrinsic[2]) == bytes(64)
    assert intrinsic[1] == value and contents(intrinsic[2]) == bytes(36) and contents(intrinsic[3]) == bytes(20)


def test_calibration_arrays_come_back_in_the_librarys_order(zemb, cam, fake):
    matrix = [float(i) + 0.5 for i in range(16)]
    k, dist = [float(10 + i) for i in range(9)], [0.25, -0.5, 0.125, 0.0, 2.0]
    fake.script("X2::GetExtrinsicMatrix", result=True, matrix=floats(matrix))
    fake.script("X2::GetIntrinsicParameters", result=True, matrix=floats(k), distortion=floats(dist))
    assert cam.GetExtrinsicMatrix(zemb.CameraID.CameraID_Right) == (True, matrix)
    assert cam.GetIntrinsicParameters(zemb.CameraID.CameraID_Left) == (True, k, dist)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cam.GetExtrinsicMatrix()


@pytest.mark.parametrize("name, fmt", [("GetExposureTimeRange", "<i"), ("GetGainRange", "<f"),
                                       ("GetGammaRange", "<f")])
def test_limits_start_at_zero_and_come_back_in_order(cam, fake, name, fmt):
    assert getattr(cam, name)() == (False, 0, 0)
    (args,) = fake.calls(f"X2::{name}")
    assert contents(args[1]) == bytes(4) and contents(args[2]) == bytes(4)
    fake.script(f"X2::{name}", result=True, low=struct.pack(fmt, 2), high=struct.pack(fmt, 48))
    assert getattr(cam, name)() == (True, 2, 48)


def test_temperatures(zemb, cam, fake):
    assert cam.GetProjectorTemperature() == (False, 0.0)
    assert cam.GetCameraTemperature(zemb.CameraID.CameraID_Left,
                                    zemb.CameraTempSelector.CameraTempSelector_Camera) == (False, 0.0)
    assert contents(fake.calls("X2::GetProjectorTemperature")[0][1]) == bytes(4)
    (temperature,) = fake.calls("X2::GetCameraTemperature")
    assert temperature[1:3] == [LEFT, 0] and contents(temperature[3]) == bytes(4)
    fake.script("X2::GetCameraTemperature", result=True, record=struct.pack("<f", 41.5))
    assert cam.GetCameraTemperature(zemb.CameraID.CameraID_Right,
                                    zemb.CameraTempSelector.CameraTempSelector_Sensor) == (True, 41.5)
    assert fake.calls("X2::GetCameraTemperature")[1][1:3] == [RIGHT, 4]
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cam.GetCameraTemperature(zemb.CameraTempSelector.CameraTempSelector_Sensor)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cam.GetCameraTemperature(LEFT, 4)


def test_record_results_start_from_their_defaults(zemb, cam, fake):
    ok, transform = cam.GetCustomTransformation()
    assert ok is False and transform.coordinate_select == zemb.X2CustomTransformCoordinate.CoordinateSelect_Disabled
    ok, size = cam.GetCameraResolution()
    assert ok is False and (size.width, size.height) == (0, 0)
    ok, loaded = cam.LoadCaptureOptionParameters()
    assert ok is False and loaded.line_scanner_laser_position == 32768 and loaded.exposure_time_3d == 11
    ok, roi_range = cam.GetRoiRange()
    assert ok is False and contents(fake.calls("X2::GetRoiRange")[0][1]) == bytes(32)
    assert (roi_range.x_step, roi_range.width_max) == (0, 0)
    ok, status = cam.GetProtectiveCoverStatus()
    assert ok is False and status == zemb.ProtectiveCoverStatus.ProtectiveCoverStatus_Unknown
    assert status is not zemb.ProtectiveCoverStatus.ProtectiveCoverStatus_Unknown
    identity = struct.pack("<16d", *[1.0 if i % 5 == 0 else 0.0 for i in range(16)])
    assert contents(fake.calls("X2::GetCustomTransformation")[0][1])[8:] == identity


def test_record_results_carry_what_the_library_wrote(zemb, cam, fake):
    record = options_with(250)
    fake.script("X2::LoadCaptureOptionParameters", result=True, record=record)
    fake.script("X2::GetCameraResolution", result=True, record=struct.pack("<ii", 2048, 1536))
    fake.script("X2::GetProtectiveCoverStatus", result=True, record=struct.pack("<I", 3))
    assert cam.LoadCaptureOptionParameters()[1].exposure_time_3d == 250
    size = cam.GetCameraResolution()[1]
    assert (size.width, size.height) == (2048, 1536)
    assert cam.GetProtectiveCoverStatus() == (True, zemb.ProtectiveCoverStatus.ProtectiveCoverStatus_Open)


@pytest.mark.parametrize("name", ["GetAutoCaptureSetting", "GetAutoHdrCaptureSetting"])
def test_auto_settings_work_on_copies_and_share_a_default_that_never_changes(zemb, cam, fake, name):
    record = options_with(90)
    fake.script(f"X2::{name}", result=True, record=record)
    o = zemb.X2_CaptureOptions()
    ok, worked_out = getattr(cam, name)(o, zemb.ROI(0, 0, 640, 480))
    assert ok is True and worked_out is not o
    assert worked_out.exposure_time_3d == 90 and o.exposure_time_3d == 11
    opts_given, roi_given = fake.calls(f"X2::{name}")[0][1:]
    assert opts_given[1] != native_address(o)
    assert struct.unpack("<4i", contents(roi_given)) == (0, 0, 640, 480)
    # Without arguments both calls start from the default record and the empty region, although the
    # library rewrote the options of the first.
    getattr(cam, name)()
    getattr(cam, name)()
    for args in fake.calls(f"X2::{name}")[1:]:
        assert struct.unpack_from("<i", contents(args[1]), 28) == (11,)
        assert contents(args[2]) == bytes(16)


def test_auto_noise_removal_takes_positional_options(zemb, cam, fake):
    record = options_with(12)
    fake.script("X2::GetAutoNoiseRemovalSetting", result=True, record=record)
    o = zemb.X2_CaptureOptions()
    ok, worked_out = cam.GetAutoNoiseRemovalSetting(o)
    assert (ok, worked_out.exposure_time_3d, o.exposure_time_3d) == (True, 12, 11)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cam.GetAutoNoiseRemovalSetting(opts=o)


def test_callers_records_reach_the_library(zemb, cam, fake):
    o = zemb.X2_CaptureOptions()
    roi = zemb.ROI(8, 16, 320, 240)
    cam.AutoWhiteBalance(3, o, roi)
    cam.SaveCaptureOptionParameters(o)
    (balance,) = fake.calls("X2::AutoWhiteBalance")
    (save,) = fake.calls("X2::SaveCaptureOptionParameters")
    assert balance[1] == 3
    assert balance[2][1] == native_address(o) and balance[3][1] == native_address(roi)
    assert save[1][1] == native_address(o)


def test_custom_transformation_is_a_private_copy(zemb, cam, fake):
    t = zemb.X2_CustomTransformOptions()
    t.coordinate_select = zemb.X2CustomTransformCoordinate.CoordinateSelect_CameraExtra
    cam.SetCustomTransformation(t)
    (args,) = fake.calls("X2::SetCustomTransformation")
    assert args[1][1] != native_address(t) and struct.unpack_from("<I", contents(args[1])) == (4,)


def test_regions_by_value(zemb, cam, fake):
    fake.script("X2::AutoAdjustRoi", record=struct.pack("<4i", 0, 0, 640, 480))
    r = zemb.ROI(1, 2, 3, 4)
    adjusted = cam.AutoAdjustRoi(r)
    cam.CheckRoi(r)
    assert (adjusted.width, adjusted.height, r.width) == (640, 480, 3)
    assert [args[1] for _, args in fake.calls()] == [struct.pack("<4i", 1, 2, 3, 4)] * 2


@pytest.mark.parametrize("name", ["SaveEncodedImagesData", "LoadSettingFromFile", "SaveSettingToFile"])
def test_paths_pass_their_bytes_and_none_is_a_null_pointer(cam, fake, name):
    getattr(cam, name)("out/é.json")
    getattr(cam, name)(None)
    assert fake.calls(f"X2::{name}") == [[CAM, "out/é.json".encode()], [CAM, None]]


def test_bandwidth_is_positional_float(cam, fake):
    cam.SetBandwidth(5)
    assert fake.calls("X2::SetBandwidth") == [[CAM, 5.0]]


@pytest.mark.parametrize("call", [lambda z: z.X2.Open(None), lambda z: z.X2.Open(z.X2_CaptureOptions()),
                                  lambda z: z.X2.Destroy(None), lambda z: z.X2.GetImage(None, z.CameraID.CameraID_Left)],
                         ids=["Open(None)", "Open(options)", "Destroy(None)", "GetImage(None, cid)"])
def test_missing_or_foreign_instance_never_reaches_the_library(zemb, fake, call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(zemb)
    assert fake.calls() == []
