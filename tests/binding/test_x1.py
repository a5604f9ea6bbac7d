"""The X1 camera class: what reaches the library for each binding kind and how its answers come back,
failures included (a library that writes nothing)."""
import struct

import pytest

from conftest import DEVICE_HANDLE as DEVICE
from conftest import RecordOf, native_address, native_bytes

CAMERA = [3, 7]
OPTIONS_SIZE = 240
TRANSFORM_SIZE = 136
IDENTITY = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]


@pytest.fixture
def cam(zemb, fake, device):
    """An X1 holding CAMERA, with a clean call log."""
    fake.script("X1::Create", result=CAMERA)
    camera = zemb.X1.Create(device)
    fake.reset()
    return camera


# Alignment gaps of the option record: they carry nothing, so comparisons leave them out.
OPTIONS_GAPS = [(2, 4), (9, 16), (121, 124), (140, 144), (188, 192), (213, 216), (220, 224), (233, 240)]


def members(record):
    """The option record's bytes with its alignment gaps zeroed."""
    out = bytearray(record)
    for start, end in OPTIONS_GAPS:
        out[start:end] = bytes(end - start)
    return bytes(out)


def default_options(zemb):
    return members(native_bytes(zemb.X1_CaptureOptions(), OPTIONS_SIZE))


# --- construction ---------------------------------------------------------------------------------------

def test_default_camera_names_nothing(zemb, fake):
    camera = zemb.X1()
    assert fake.calls() == []
    camera.IsOpen()
    assert fake.calls() == [("X1::IsOpen", [[0, 0]])]


@pytest.mark.parametrize(
    "make, camid",
    [
        (lambda z, d: z.X1.Create(d), 1),
        (lambda z, d: z.X1.Create(d, z.CameraID.CameraID_Left), 1),
        (lambda z, d: z.X1.Create(d, camid=z.CameraID.CameraID_1), 2),
        (lambda z, d: z.X1.Create(device=d, camid=z.CameraID.CameraID_Right), 2),
    ],
    ids=["default", "Left", "camid=1", "keywords"],
)
def test_create_passes_device_and_camera_id(zemb, fake, device, make, camid):
    fake.script("X1::Create", result=CAMERA)
    camera = make(zemb, device)
    assert type(camera) is zemb.X1
    assert fake.calls() == [("X1::Create", [DEVICE, camid])]
    assert fake.lock_held("X1::Create") is False
    camera.IsValid()
    assert fake.calls("X1::IsValid") == [[CAMERA]]


def test_failed_create_still_gives_an_object(zemb, fake, device):
    camera = zemb.X1.Create(device)  # the double answers the empty handle
    camera.IsValid()
    assert fake.calls("X1::IsValid") == [[[0, 0]]]


@pytest.mark.parametrize(
    "call",
    [
        lambda z, d, c: z.X1.Create(None),
        lambda z, d, c: z.X1.Create(d, 1),
        lambda z, d, c: z.X1.Create(d, None),
        lambda z, d, c: z.X1.Destroy(None),
        lambda z, d, c: z.X1.IsOpen(None),
        lambda z, d, c: z.X1.IsOpen(z.X2()),
        lambda z, d, c: c.Capture(None),
        lambda z, d, c: c.Capture(z.X2_CaptureOptions()),
        lambda z, d, c: c.Capture(opts=z.X1_CaptureOptions()),
        lambda z, d, c: c.Capture2D(None),
        lambda z, d, c: c.GetCameraTemperature(4),
        lambda z, d, c: c.GetCameraTemperature(None),
        lambda z, d, c: c.AutoWhiteBalance(1.0, z.X1_CaptureOptions(), z.ROI()),
        lambda z, d, c: c.AutoWhiteBalance(2**31, z.X1_CaptureOptions(), z.ROI()),
        lambda z, d, c: c.AutoWhiteBalance(1, z.X1_CaptureOptions(), None),
        lambda z, d, c: c.SetCustomTransformation(z.X2_CustomTransformOptions()),
        lambda z, d, c: c.GetAutoCaptureSetting(None),
        lambda z, d, c: c.GetAutoNoiseRemovalSetting(),
        lambda z, d, c: c.CheckRoi(None),
        lambda z, d, c: c.SetBandwidth(arg0=1.0),
        lambda z, d, c: c.IsOpen(1),
    ],
    ids=["Create(None)", "Create(int)", "Create(camid None)", "Destroy(None)", "IsOpen(None)", "IsOpen(X2)", "Capture(None)",
         "Capture(X2 options)", "Capture(opts=)", "Capture2D(None)", "temperature(int)", "temperature(None)",
         "balance(float)", "balance(2**31)", "balance(roi None)", "transform(X2)", "auto(None)",
         "noise removal()", "CheckRoi(None)", "keyword for positional", "extra argument"],
)
def test_refused_arguments_never_reach_the_library(zemb, fake, device, cam, call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(zemb, device, cam)
    assert fake.calls() == []


# --- plain calls ----------------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "method, args, op, passed",
    [
        ("Open", (), "X1::Open", []),
        ("IsOpen", (), "X1::IsOpen", []),
        ("IsValid", (), "X1::IsValid", []),
        ("IsPhysicallyConnected", (), "X1::IsPhysicallyConnected", []),
        ("Capture", (), "X1::Capture()", []),
        ("Capture2D", (), "X1::Capture2D()", []),
        ("SetBandwidth", (5,), "X1::SetBandwidth", [5.0]),
        ("SetBandwidth", (0.1,), "X1::SetBandwidth", [struct.unpack("f", struct.pack("f", 0.1))[0]]),
        ("SaveEncodedImagesData", ("a/b.npz",), "X1::SaveEncodedImagesData", [b"a/b.npz"]),
        ("SaveEncodedImagesData", (None,), "X1::SaveEncodedImagesData", [None]),
        ("LoadSettingFromFile", (b"s\xffx",), "X1::LoadSettingFromFile", [b"s\xffx"]),
        ("SaveSettingToFile", ("é.json",), "X1::SaveSettingToFile", ["é.json".encode()]),
        ("SaveSettingToFile", (None,), "X1::SaveSettingToFile", [None]),
        ("OpenProtectiveCover", (), "X1::OpenProtectiveCover", []),
        ("CloseProtectiveCover", (), "X1::CloseProtectiveCover", []),
        ("ResetProtectiveCover", (), "X1::ResetProtectiveCover", []),
        ("OpenProtectiveCoverAsync", (), "X1::OpenProtectiveCoverAsync", []),
        ("CloseProtectiveCoverAsync", (), "X1::CloseProtectiveCoverAsync", []),
    ],
)
@pytest.mark.parametrize("answer", [True, False])
def test_plain_calls_forward_and_return_the_flag(cam, fake, method, args, op, passed, answer):
    fake.script(op, result=answer)
    assert getattr(cam, method)(*args) is answer
    assert fake.calls() == [(op, [CAMERA] + passed)]
    assert fake.lock_held(op) is False


def test_enumeration_and_record_arguments(zemb, cam, fake):
    fake.script("X1::SetBalanceRatio", result=True)
    assert cam.SetBalanceRatio(zemb.BalanceSelector.BalanceSelector_Blue, 1.5) is True
    assert cam.CheckRoi(zemb.ROI(8, 16, 640, 480)) is False
    assert fake.calls() == [
        ("X1::SetBalanceRatio", [CAMERA, 3, 1.5]),
        ("X1::CheckRoi", [CAMERA, struct.pack("<4i", 8, 16, 640, 480)]),
    ]


def test_close_and_destroy_return_none_and_the_camera_object_stays(zemb, cam, fake):
    assert cam.Close() is None
    assert zemb.X1.Destroy(cam) is None
    cam.IsValid()
    assert fake.calls() == [("X1::Close", [CAMERA]), ("X1::Destroy", [CAMERA]), ("X1::IsValid", [CAMERA])]


def test_destroy_works_on_the_value_inside_the_object(zemb, cam, fake):
    fake.script("X1::Destroy", leaves=[0, 0])
    zemb.X1.Destroy(cam)
    cam.IsValid()
    assert fake.calls("X1::IsValid") == [[[0, 0]]]


def test_capture_with_options_gets_a_private_copy(zemb, cam, fake):
    opts = zemb.X1_CaptureOptions()
    opts.exposure_time_3d = 42
    cam.Capture(opts)
    [(_, record, address)] = fake.calls("X1::Capture(opts)")
    assert record == native_bytes(opts, OPTIONS_SIZE)
    assert address != native_address(opts)


@pytest.mark.parametrize("by_keyword", [False, True])
def test_capture2d_gets_the_callers_record(zemb, cam, fake, by_keyword):
    opts = zemb.X1_CaptureOptions()
    opts.gain_2d = 3.0
    cam.Capture2D(opts=opts) if by_keyword else cam.Capture2D(opts)
    [(_, record, address)] = fake.calls("X1::Capture2D(opts)")
    assert (record, address) == (native_bytes(opts, OPTIONS_SIZE), native_address(opts))


def test_records_the_library_reads_in_place(zemb, cam, fake):
    opts, roi = zemb.X1_CaptureOptions(), zemb.ROI(1, 2, 3, 4)
    cam.AutoWhiteBalance(-3, opts, roi)
    cam.SaveCaptureOptionParameters(opts)
    [(_, iterations, record, address, region, region_address)] = fake.calls("X1::AutoWhiteBalance")
    assert (iterations, members(record), address) == (-3, default_options(zemb), native_address(opts))
    assert (region, region_address) == (struct.pack("<4i", 1, 2, 3, 4), native_address(roi))
    [(_, _, saved_address)] = fake.calls("X1::SaveCaptureOptionParameters")
    assert saved_address == native_address(opts)


def test_set_custom_transformation_gets_a_private_copy(zemb, cam, fake):
    transform = zemb.X1_CustomTransformOptions()
    transform.coordinate_select = zemb.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard
    transform.SetTransform([float(i) for i in range(16)])
    cam.SetCustomTransformation(transform)
    [(_, record, address)] = fake.calls("X1::SetCustomTransformation")
    assert record == native_bytes(transform, TRANSFORM_SIZE)
    assert address != native_address(transform)


@pytest.mark.parametrize("getter, op, cls", [
    ("GetImage", "X1::GetImage", "Image"),
    ("GetPointMap", "X1::GetPointMap", "PointMap"),
    ("GetDepthMap", "X1::GetDepthMap", "DepthMap"),
    ("GetConfidenceMap", "X1::GetConfidenceMap", "ConfidenceMap"),
])
def test_map_getters_give_a_new_object_per_call(zemb, cam, fake, getter, op, cls):
    fake.script(op, result=[4, 2])
    first, second = getattr(cam, getter)(), getattr(cam, getter)()
    assert type(first) is getattr(zemb, cls) and first is not second
    first.IsValid()
    second.IsValid()
    assert fake.calls(f"{cls}::IsValid") == [[[4, 2]], [[4, 2]]]
    assert fake.calls(op) == [[CAMERA], [CAMERA]]


def test_auto_adjust_roi_returns_a_new_region(zemb, cam, fake):
    fake.script("X1::AutoAdjustRoi", record=struct.pack("<4i", 16, 8, 640, 480))
    roi = zemb.ROI(17, 9, 641, 479)
    adjusted = cam.AutoAdjustRoi(roi)
    assert (adjusted.x, adjusted.y, adjusted.width, adjusted.height) == (16, 8, 640, 480)
    assert (roi.x, roi.y, roi.width, roi.height) == (17, 9, 641, 479)
    assert fake.calls("X1::AutoAdjustRoi") == [[CAMERA, struct.pack("<4i", 17, 9, 641, 479)]]


# --- out-value calls ------------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "call, op, passed, written, expected",
    [
        (lambda z, c: c.GetExposureTimeRange(), "X1::GetExposureTimeRange", [0, 0], dict(low=3, high=100),
         (3, 100)),
        (lambda z, c: c.GetGainRange(), "X1::GetGainRange", [0.0, 0.0], dict(low=0.5, high=16.0), (0.5, 16.0)),
        (lambda z, c: c.GetGammaRange(), "X1::GetGammaRange", [0.0, 0.0], dict(low=0.25, high=4.0), (0.25, 4.0)),
        (lambda z, c: c.GetBalanceRange(z.BalanceSelector.BalanceSelector_Red), "X1::GetBalanceRange",
         [1, 0.0, 0.0], dict(low=0.125, high=8.0), (0.125, 8.0)),
        (lambda z, c: c.GetBalanceRatio(z.BalanceSelector.BalanceSelector_Green), "X1::GetBalanceRatio", [2, 0.0],
         dict(value=1.25), (1.25,)),
        (lambda z, c: c.GetProjectorTemperature(), "X1::GetProjectorTemperature", [0.0], dict(value=41.5),
         (41.5,)),
        (lambda z, c: c.GetCameraTemperature(z.CameraTempSelector.CameraTempSelector_Sensor),
         "X1::GetCameraTemperature", [4, 0.0], dict(value=-3.25), (-3.25,)),
    ],
    ids=["exposure", "gain", "gamma", "balance range", "balance ratio", "projector temperature",
         "camera temperature"],
)
def test_out_values_start_at_zero_and_come_back_in_order(zemb, cam, fake, call, op, passed, written, expected):
    fake.script(op, result=False)
    assert call(zemb, cam) == (False,) + (0,) * len(expected)  # nothing written: the zero presets
    fake.script(op, result=True, **written)
    result = call(zemb, cam)
    assert type(result) is tuple and result == (True,) + expected
    assert fake.calls(op) == [[CAMERA] + passed] * 2  # zero before every call
    assert fake.lock_held(op) is False


def test_exposure_range_is_int_and_float_values_are_single_precision(cam, fake):
    fake.script("X1::GetExposureTimeRange", result=True, low=-2**31, high=2**31 - 1)
    assert cam.GetExposureTimeRange() == (True, -2**31, 2**31 - 1)
    fake.script("X1::GetGainRange", result=True, low=0.1, high=-1e-3)
    _, low, high = cam.GetGainRange()
    assert (low, high) == tuple(struct.unpack("2f", struct.pack("2f", 0.1, -1e-3)))


# --- record-result calls --------------------------------------------------------------------------------

def default_transform():
    return RecordOf("<I4x16d", 0, *IDENTITY)


@pytest.mark.parametrize(
    "method, op, before",
    [
        ("GetCustomTransformation", "X1::GetCustomTransformation", lambda z: default_transform()),
        ("GetCameraResolution", "X1::GetCameraResolution", lambda z: bytes(8)),
        ("LoadCaptureOptionParameters", "X1::LoadCaptureOptionParameters", default_options),
        ("GetRoiRange", "X1::GetRoiRange", lambda z: bytes(32)),
        ("GetProtectiveCoverStatus", "X1::GetProtectiveCoverStatus", lambda z: 0),
    ],
)
@pytest.mark.parametrize("answer", [True, False])
def test_record_results_start_from_their_presets(zemb, cam, fake, method, op, before, answer):
    fake.script(op, result=answer)
    result = getattr(cam, method)()
    assert len(result) == 2 and result[0] is answer
    [[camera, passed]] = fake.calls(op)
    assert camera == CAMERA
    is_options = isinstance(passed, bytes) and len(passed) == OPTIONS_SIZE
    assert (members(passed) if is_options else passed) == before(zemb)


def test_record_results_carry_what_the_library_wrote(zemb, cam, fake):
    fake.script("X1::GetCameraResolution", result=True, record=struct.pack("<2i", 1280, 1024))
    fake.script("X1::GetRoiRange", result=True, record=struct.pack("<8i", 4, 2, 8, 2, 64, 32, 1280, 1024))
    fake.script("X1::GetCustomTransformation", result=True, record=struct.pack("<I4x16d", 2, *range(16)))
    loaded = bytearray(default_options(zemb))
    struct.pack_into("<i", loaded, 40, 77)  # exposure_time_3d
    fake.script("X1::LoadCaptureOptionParameters", result=True, record=bytes(loaded))
    _, size = cam.GetCameraResolution()
    assert type(size) is zemb.Size and (size.width, size.height) == (1280, 1024)
    _, limits = cam.GetRoiRange()
    assert (limits.x_step, limits.height_step, limits.width_min, limits.height_max) == (4, 2, 64, 1024)
    _, transform = cam.GetCustomTransformation()
    assert transform.coordinate_select == zemb.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard
    assert native_bytes(transform, TRANSFORM_SIZE)[8:] == struct.pack("<16d", *range(16))
    _, options = cam.LoadCaptureOptionParameters()
    assert type(options) is zemb.X1_CaptureOptions and options.exposure_time_3d == 77


def test_cover_status_is_a_new_enumeration_object(zemb, cam, fake):
    fake.script("X1::GetProtectiveCoverStatus", result=False)
    ok, status = cam.GetProtectiveCoverStatus()
    assert (ok, status) == (False, zemb.ProtectiveCoverStatus.ProtectiveCoverStatus_Unknown)
    fake.script("X1::GetProtectiveCoverStatus", result=True, value=4)
    ok, status = cam.GetProtectiveCoverStatus()
    member = zemb.ProtectiveCoverStatus.ProtectiveCoverStatus_Opening
    assert ok is True and status == member and status is not member


# --- in-out record calls --------------------------------------------------------------------------------

@pytest.mark.parametrize("method", ["GetAutoCaptureSetting", "GetAutoHdrCaptureSetting"])
def test_auto_settings_work_on_copies(zemb, cam, fake, method):
    op = "X1::" + method
    worked_out = bytearray(default_options(zemb))
    struct.pack_into("<i", worked_out, 40, 33)
    fake.script(op, result=True, record=bytes(worked_out))
    opts, roi = zemb.X1_CaptureOptions(), zemb.ROI(0, 0, 64, 64)
    opts.exposure_time_3d = 20
    caller_bytes = native_bytes(opts, OPTIONS_SIZE)
    ok, result = getattr(cam, method)(opts, roi=roi)
    assert ok is True and result is not opts and result.exposure_time_3d == 33
    assert native_bytes(opts, OPTIONS_SIZE) == caller_bytes  # the caller's record is untouched
    [(_, record, address, region, region_address)] = fake.calls(op)
    assert record == caller_bytes and address != native_address(opts)
    assert region == struct.pack("<4i", 0, 0, 64, 64) and region_address != native_address(roi)

    # Without arguments each call starts from the defaults, although the library wrote into the last copy.
    fake.reset()
    fake.script(op, result=False, record=bytes(worked_out))
    getattr(cam, method)()
    getattr(cam, method)()
    assert [[members(args[1]), args[3]] for args in fake.calls(op)] == [[default_options(zemb), bytes(16)]] * 2


def test_auto_noise_removal_works_on_a_copy(zemb, cam, fake):
    opts = zemb.X1_CaptureOptions()
    ok, result = cam.GetAutoNoiseRemovalSetting(opts)  # the library writes nothing
    assert ok is False and result is not opts
    assert native_bytes(result, OPTIONS_SIZE) == native_bytes(opts, OPTIONS_SIZE)
    [(_, record, address)] = fake.calls("X1::GetAutoNoiseRemovalSetting")
    assert address != native_address(opts)


# --- array-result calls ---------------------------------------------------------------------------------

def test_extrinsic_matrix_starts_as_the_identity(cam, fake):
    fake.script("X1::GetExtrinsicMatrix", result=False)
    ok, matrix = cam.GetExtrinsicMatrix()
    assert ok is False and matrix == IDENTITY and type(matrix) is list
    fake.script("X1::GetExtrinsicMatrix", result=True, values=[0.1 * i for i in range(16)])
    ok, matrix = cam.GetExtrinsicMatrix()
    assert ok is True and matrix == [struct.unpack("f", struct.pack("f", 0.1 * i))[0] for i in range(16)]
    assert fake.calls("X1::GetExtrinsicMatrix") == [[CAMERA, IDENTITY]] * 2


def test_intrinsic_parameters_start_at_zero(cam, fake):
    fake.script("X1::GetIntrinsicParameters", result=False)
    assert cam.GetIntrinsicParameters() == (False, [0.0] * 9, [0.0] * 5)
    fake.script("X1::GetIntrinsicParameters", result=True, values=list(range(9)), values2=[-1, -2, -3, -4, -5])
    ok, matrix, distortion = cam.GetIntrinsicParameters()
    assert (ok, matrix, distortion) == (True, [float(i) for i in range(9)], [-1.0, -2.0, -3.0, -4.0, -5.0])
    assert fake.calls("X1::GetIntrinsicParameters") == [[CAMERA, [0.0] * 9, [0.0] * 5]] * 2


def test_positional_arguments_have_no_names(zemb):
    assert "arg0: PyZemb.X1_CaptureOptions" in zemb.X1.Capture.__doc__
    assert "opts: PyZemb.X1_CaptureOptions" in zemb.X1.Capture2D.__doc__
    assert "camid: PyZemb.CameraID = <CameraID.CameraID_0: 1>" in zemb.X1.Create.__doc__
