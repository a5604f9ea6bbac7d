"""X1_CaptureOptions and X2_CaptureOptions: defaults, layout, conversions, HDR accessors."""
import math
import struct

import pytest

from conftest import native_bytes

# (member, offset, struct format, default) in memory order.
X1_LAYOUT = [
    ("calc_normal", 0, "?", False), ("transform_to_camera", 1, "?", True), ("filter_range", 4, "i", 0),
    ("use_auto_noise_removal", 8, "?", True), ("noise_removal_distance", 16, "d", 0.0),
    ("noise_removal_point_number", 24, "i", 40), ("light_contrast_threshold", 28, "i", 3),
    ("phase_filter_range", 32, "i", 0), ("exposure_time_2d", 36, "i", 11), ("exposure_time_3d", 40, "i", 11),
    ("projector_brightness", 44, "i", 240), ("gain_2d", 48, "f", 0.0), ("gain_3d", 52, "f", 0.0),
    ("hdr_exposure_times", 56, "i", 0), ("calc_normal_radius", 108, "I", 5), ("gamma_2d", 112, "f", 1.0),
    ("gamma_3d", 116, "f", 1.0), ("use_projector_capturing_2d_image", 120, "?", True),
    ("smoothness", 124, "I", 0), ("downsample_distance", 128, "d", 0.0), ("capture_mode", 136, "I", 2),
    ("confidence_threshold", 144, "d", 0.0), ("truncate_z_min", 168, "d", -9999.0),
    ("truncate_z_max", 176, "d", 9999.0), ("bilateral_filter_kernal_size", 184, "i", 0),
    ("bilateral_filter_depth_sigma", 192, "d", 0.0), ("bilateral_filter_space_sigma", 200, "d", 0.0),
    ("scan_times", 208, "i", 1), ("use_auto_bilateral_filter", 212, "?", True),
    ("reflection_filter_threshold", 216, "i", 0), ("smooth_sigma", 224, "d", 1.75),
    ("enable_2d_in_capture", 232, "?", True),
]
X2_LAYOUT = [
    ("transform_to_camera", 0, "I", 1), ("projector_brightness", 4, "i", 240), ("calc_normal", 8, "?", False),
    ("calc_normal_radius", 12, "I", 5), ("light_contrast_threshold", 16, "i", 3),
    ("edge_noise_reduction_threshold", 20, "i", 2), ("exposure_time_2d", 24, "i", 11),
    ("exposure_time_3d", 28, "i", 11), ("gain_2d", 32, "f", 0.0), ("gain_3d", 36, "f", 0.0),
    ("hdr_exposure_times", 40, "i", 0), ("gamma_2d", 80, "f", 1.0), ("gamma_3d", 84, "f", 1.0),
    ("projector_color", 88, "I", 4), ("use_projector_capturing_2d_image", 92, "?", True),
    ("smoothness", 96, "I", 0), ("use_auto_noise_removal", 100, "?", True),
    ("noise_removal_distance", 104, "d", 0.0), ("noise_removal_point_number", 112, "i", 40),
    ("downsample_distance", 120, "d", 0.0), ("capture_mode", 128, "I", 2), ("confidence_threshold", 136, "d", 0.0),
    ("scan_times", 144, "i", 1), ("bilateral_filter_kernal_size", 160, "i", 0),
    ("bilateral_filter_depth_sigma", 168, "d", 0.0), ("bilateral_filter_space_sigma", 176, "d", 0.0),
    ("line_scanner_scan_time_ms", 184, "i", 1000), ("line_scanner_exposure_time_us", 188, "i", 300),
    ("line_scanner_min_distance", 192, "i", 0), ("line_scanner_max_distance", 196, "i", 0),
    ("correspond2d", 200, "?", False), ("line_scanner_laser_position", 202, "H", 32768),
    ("use_auto_bilateral_filter", 204, "?", True), ("reflection_filter_threshold", 208, "i", 0),
    ("smooth_sigma", 216, "d", 1.75), ("enable_2d_in_capture", 240, "?", True),
    ("pointcloud_completion", 241, "?", False), ("line_scanner_brightness_threshold", 244, "i", 5),
]
# (offset of the list, format) of the four HDR lists, and their defaults.
X1_HDR = {"ExposureTime": (60, "3i"), "Gain": (72, "3f"), "ScanTimes": (84, "3i"), "ProjectorBrightness": (96, "3i")}
X2_HDR = {"ExposureTime": (44, "3i"), "Gain": (56, "3f"), "ScanTimes": (148, "3i"), "ProjectorBrightness": (68, "3i")}
HDR_DEFAULTS = {"ExposureTime": (11, 20, 50), "Gain": (0.0, 0.0, 0.0), "ScanTimes": (1, 1, 1),
                "ProjectorBrightness": (240, 240, 240)}
RECORDS = {"X1_CaptureOptions": (240, X1_LAYOUT, X1_HDR), "X2_CaptureOptions": (248, X2_LAYOUT, X2_HDR)}


X1_MEMBER_ORDER = (
    "__init__ calc_normal calc_normal_radius light_contrast_threshold transform_to_camera filter_range "
    "use_auto_noise_removal noise_removal_distance noise_removal_point_number phase_filter_range "
    "projector_brightness exposure_time_2d exposure_time_3d gain_2d gain_3d gamma_2d gamma_3d hdr_exposure_times "
    "use_projector_capturing_2d_image smoothness downsample_distance scan_times truncate_z_min truncate_z_max "
    "use_auto_bilateral_filter bilateral_filter_kernal_size bilateral_filter_depth_sigma "
    "bilateral_filter_space_sigma reflection_filter_threshold smooth_sigma enable_2d_in_capture "
    "GetHDRExposureTimeContent SetHDRExposureTimeContent GetHDRGainContent SetHDRGainContent "
    "GetHDRScanTimesContent SetHDRScanTimesContent GetHDRProjectorBrightnessContent "
    "SetHDRProjectorBrightnessContent capture_mode confidence_threshold roi"
).split()
X2_MEMBER_ORDER = (
    "__init__ transform_to_camera projector_brightness calc_normal calc_normal_radius light_contrast_threshold "
    "edge_noise_reduction_threshold use_auto_noise_removal noise_removal_distance noise_removal_point_number "
    "exposure_time_2d exposure_time_3d gain_2d gain_3d hdr_exposure_times use_projector_capturing_2d_image "
    "correspond2d smoothness downsample_distance scan_times use_auto_bilateral_filter "
    "bilateral_filter_kernal_size bilateral_filter_depth_sigma bilateral_filter_space_sigma "
    "line_scanner_scan_time_ms line_scanner_exposure_time_us line_scanner_min_distance line_scanner_max_distance "
    "line_scanner_laser_position line_scanner_brightness_threshold reflection_filter_threshold smooth_sigma roi "
    "enable_2d_in_capture pointcloud_completion GetHDRExposureTimeContent SetHDRExposureTimeContent "
    "GetHDRGainContent SetHDRGainContent GetHDRProjectorBrightnessContent SetHDRProjectorBrightnessContent "
    "SetHDRScanTimesContent GetHDRScanTimesContent gamma_2d gamma_3d projector_color capture_mode "
    "confidence_threshold"
).split()


@pytest.mark.parametrize("name, order", [("X1_CaptureOptions", X1_MEMBER_ORDER), ("X2_CaptureOptions", X2_MEMBER_ORDER)])
def test_members_in_registration_order(zemb, name, order):
    assert [key for key in vars(getattr(zemb, name)) if not key.startswith("_") or key == "__init__"] == order


@pytest.mark.parametrize("name", RECORDS)
def test_defaults_through_properties_and_in_memory(zemb, name):
    size, layout, hdr = RECORDS[name]
    options = getattr(zemb, name)()
    raw = native_bytes(options, size)
    for member, offset, fmt, default in layout:
        assert getattr(options, member) == default, member
        assert struct.unpack_from("<" + fmt, raw, offset)[0] == default, member
    for list_name, (offset, fmt) in hdr.items():
        assert struct.unpack_from("<" + fmt, raw, offset) == HDR_DEFAULTS[list_name], list_name
        getter = getattr(options, f"GetHDR{list_name}Content")
        assert tuple(getter(i) for i in range(3)) == HDR_DEFAULTS[list_name]
    assert struct.unpack_from("<4i", raw, 152 if name.startswith("X1") else 224) == (0, 0, 0, 0)


@pytest.mark.parametrize("name", RECORDS)
def test_each_property_writes_its_own_member(zemb, name):
    size, layout, _ = RECORDS[name]
    options = getattr(zemb, name)()
    enum_types = {"smoothness": zemb.SmoothnessLevel, "capture_mode": zemb.CaptureMode,
                  "projector_color": zemb.ProjectorColor, "transform_to_camera": zemb.CameraID}
    for index, (member, offset, fmt, default) in enumerate(layout):
        if member in enum_types and not (name.startswith("X1") and member == "transform_to_camera"):
            value = enum_types[member](7 + index)
            expected = 7 + index
        elif fmt == "?":
            value = expected = not default
        elif fmt in "fd":
            value = expected = 0.5 + index
        else:
            value = expected = 7 + index
        setattr(options, member, value)
        raw = native_bytes(options, size)
        assert struct.unpack_from("<" + fmt, raw, offset)[0] == expected, member


@pytest.mark.parametrize("name", RECORDS)
@pytest.mark.parametrize(
    "list_name, index, value, accepted",
    [
        ("ExposureTime", 0, 2, False), ("ExposureTime", 0, 101, False), ("ExposureTime", 0, 3, True),
        ("ExposureTime", 2, 100, True), ("ExposureTime", 3, 50, False), ("ExposureTime", -1, 50, False),
        ("Gain", 1, 20.0, True), ("Gain", 1, 20.5, False), ("Gain", 1, -0.5, False), ("Gain", 1, math.nan, False),
        ("Gain", 1, -0.0, True), ("Gain", 0, 0.25, True),
        ("ProjectorBrightness", 0, 0, False), ("ProjectorBrightness", 0, 241, False),
        ("ProjectorBrightness", 0, 1, True), ("ProjectorBrightness", 1, 240, True),
        ("ScanTimes", 0, 0, False), ("ScanTimes", 0, 2, True), ("ScanTimes", 0, 4, True), ("ScanTimes", 3, 2, False),
    ],
)
def test_hdr_setters_check_index_and_range(zemb, name, list_name, index, value, accepted):
    size = RECORDS[name][0]
    options = getattr(zemb, name)()
    before = native_bytes(options, size)
    assert getattr(options, f"SetHDR{list_name}Content")(index, value) is accepted
    if accepted:
        assert getattr(options, f"GetHDR{list_name}Content")(index) == value
    else:
        assert native_bytes(options, size) == before


@pytest.mark.parametrize(
    "name, value, accepted",
    [("X1_CaptureOptions", 1, False), ("X1_CaptureOptions", 5, False),
     ("X2_CaptureOptions", 1, True), ("X2_CaptureOptions", 8, True), ("X2_CaptureOptions", 9, False)],
)
def test_scan_times_ranges_differ(zemb, name, value, accepted):
    assert getattr(zemb, name)().SetHDRScanTimesContent(0, value) is accepted


@pytest.mark.parametrize("name", RECORDS)
@pytest.mark.parametrize("index, missing", [(3, -1), (-1, -1), (2147483647, -1)])
def test_hdr_getters_outside_the_list(zemb, name, index, missing):
    options = getattr(zemb, name)()
    assert options.GetHDRExposureTimeContent(index) == missing
    gain = options.GetHDRGainContent(index)
    assert gain == -1.0 and isinstance(gain, float)


@pytest.mark.parametrize("name", RECORDS)
def test_hdr_accessors_take_positional_arguments_only(zemb, name):
    options = getattr(zemb, name)()
    with pytest.raises(TypeError):
        options.SetHDRExposureTimeContent(index=0, value=5)
    with pytest.raises(TypeError):
        options.SetHDRExposureTimeContent(0, 5.0)


@pytest.mark.parametrize(
    "name, member, bad",
    [
        ("X1_CaptureOptions", "calc_normal_radius", -1),
        ("X1_CaptureOptions", "calc_normal_radius", 2**32),
        ("X1_CaptureOptions", "exposure_time_2d", 1.5),
        ("X1_CaptureOptions", "scan_times", 2**31),
        ("X1_CaptureOptions", "smoothness", None),
        ("X1_CaptureOptions", "smoothness", 1),
        ("X1_CaptureOptions", "capture_mode", None),
        ("X1_CaptureOptions", "roi", None),
        ("X1_CaptureOptions", "gain_2d", "0.5"),
        ("X2_CaptureOptions", "line_scanner_laser_position", 65536),
        ("X2_CaptureOptions", "line_scanner_laser_position", -1),
        ("X2_CaptureOptions", "transform_to_camera", None),
        ("X2_CaptureOptions", "transform_to_camera", 2),
        ("X2_CaptureOptions", "projector_color", None),
        ("X2_CaptureOptions", "projector_color", "ProjectorColor_Red"),
    ],
)
def test_refused_writes_keep_the_value(zemb, name, member, bad):
    size = RECORDS[name][0]
    options = getattr(zemb, name)()
    before = native_bytes(options, size)
    with pytest.raises(TypeError):
        setattr(options, member, bad)
    assert native_bytes(options, size) == before


def test_conversions_on_write(zemb):
    options = zemb.X1_CaptureOptions()
    options.gain_2d = 0.1
    assert options.gain_2d == 0.10000000149011612
    options.noise_removal_distance = 3  # an int converts to a float member
    assert options.noise_removal_distance == 3.0
    options.calc_normal = None  # None counts as false for a bool member
    assert options.calc_normal is False
    x2 = zemb.X2_CaptureOptions()
    x2.line_scanner_laser_position = 65535
    assert x2.line_scanner_laser_position == 65535


@pytest.mark.parametrize("name", RECORDS)
def test_roi_and_enumerations_refer_into_the_record(zemb, name):
    options = getattr(zemb, name)()
    roi = options.roi
    roi.x = 10
    options.roi.width = 640
    assert (options.roi.x, options.roi.width) == (10, 640)
    mode = options.capture_mode
    options.capture_mode = zemb.CaptureMode.CaptureMode_Ultra
    assert mode == zemb.CaptureMode.CaptureMode_Ultra
    assert mode is not zemb.CaptureMode.CaptureMode_Ultra
    del options
    assert roi.x == 10 and mode == 4  # the views keep the record alive


def test_x2_transform_to_camera_is_a_camera_id(zemb):
    options = zemb.X2_CaptureOptions()
    assert type(options.transform_to_camera) is zemb.CameraID and options.transform_to_camera == 1
    options.transform_to_camera = zemb.CameraID.CameraID_Right
    assert options.transform_to_camera == 2


@pytest.mark.parametrize(
    "name, missing",
    [("X1_CaptureOptions", ["edge_noise_reduction_threshold", "projector_color", "line_scanner_scan_time_ms",
                            "correspond2d", "pointcloud_completion"]),
     ("X2_CaptureOptions", ["filter_range", "phase_filter_range", "truncate_z_min", "truncate_z_max"])],
)
def test_members_of_the_other_kind_do_not_exist(zemb, name, missing):
    options = getattr(zemb, name)()
    for member in missing:
        assert not hasattr(options, member)
    with pytest.raises(AttributeError):
        options.no_such_member = 1
