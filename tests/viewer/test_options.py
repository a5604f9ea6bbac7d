"""The viewer checks capture options before it captures: its ranges must be the camera's own, so that
it refuses what the camera would refuse and lets through what the camera takes."""
import pytest

from zemb.viewer import options as capture_options

X1_MINI, X2_PRO = "ZX1M2103A017", "ZX2P2011B042"
ERROR_INVALID_ARGUMENT = -4


@pytest.fixture(scope="module")
def cameras():
    """An open X1 Mini (as X1) and X2 Pro (as X2), with the limits the viewer reads from them."""
    import PyZemb
    import zemb

    with zemb.System():
        devices = {zemb.check(d.GetDeviceInfo()).sn: d for d in zemb.list_devices()}
        with zemb.open_x1(devices[X1_MINI]) as mini, zemb.open_x2(devices[X2_PRO]) as pro:
            limits = {kind: capture_options.Limits.of_camera(camera, kind, zemb.check(devices[sn].GetDeviceInfo()))
                      for kind, camera, sn in (("X1", mini, X1_MINI), ("X2", pro, X2_PRO))}
            yield {kind: (camera, limits[kind]) for kind, camera in (("X1", mini), ("X2", pro))}, PyZemb


def numeric_ends(kind):
    """(kind, option name, entry, which end) for every bounded number of the kind."""
    cases = []
    for option in capture_options.options_of(kind):
        if option.kind in (capture_options.Kind.INT, capture_options.Kind.FLOAT, capture_options.Kind.TRIPLE_INT,
                           capture_options.Kind.TRIPLE_FLOAT):
            for end in ("low", "high"):
                cases.append((kind, option.name, end))
    return cases


def with_value(kind, option, limits, end, outside):
    values = capture_options.defaults(kind)
    low, high = limits.range_of(option)
    integral = option.kind in (capture_options.Kind.INT, capture_options.Kind.TRIPLE_INT)
    nudge = (1 if integral else 0.5) if outside else 0
    value = low - nudge if end == "low" else high + nudge
    if option.per_hdr_exposure:
        values["hdr_exposure_times"] = 3
        values[option.name] = [value] * 3
    else:
        values[option.name] = value
    return values


@pytest.mark.parametrize("kind, name, end", numeric_ends("X1") + numeric_ends("X2"))
def test_ranges_are_the_camera_ranges(cameras, kind, name, end):
    found, PyZemb = cameras
    camera, limits = found[kind]
    option = next(o for o in capture_options.options_of(kind) if o.name == name)
    inside = with_value(kind, option, limits, end, outside=False)
    assert capture_options.problems(inside, kind, limits) == []
    outside = with_value(kind, option, limits, end, outside=True)
    refused = capture_options.problems(outside, kind, limits)
    assert len(refused) >= 1 and all(name in reason for reason in refused)
    # The options record itself (its HDR setters), or else the camera before it captures anything, refuses
    # the same value.
    try:
        record = capture_options.to_record(outside, kind)
    except ValueError as refused_by_record:
        assert name in str(refused_by_record)
    else:
        assert camera.Capture(record) is False
        assert PyZemb.GetLastError() == ERROR_INVALID_ARGUMENT and name in PyZemb.GetLastErrorMessage()


@pytest.mark.parametrize("kind", ["X1", "X2"])
def test_defaults_round_trip_through_the_record(cameras, kind):
    found, _ = cameras
    _, limits = found[kind]
    defaults = capture_options.defaults(kind)
    assert capture_options.problems(defaults, kind, limits) == []
    assert capture_options.values_of(capture_options.to_record(defaults, kind), kind) == defaults
    assert defaults["capture_mode"] == "CaptureMode_Normal"
    if kind == "X2":
        assert defaults["transform_to_camera"] == "CameraID_Left"


@pytest.mark.parametrize("kind, name, value, reason", [
    ("X1", "capture_mode", "CaptureMode_FixedLineScan", "not offered by this device"),
    ("X2", "projector_color", "ProjectorColor_Green", "not offered by this device"),
    ("X1", "exposure_time_3d", 11.5, "must be a whole number"),
    ("X1", "calc_normal", 1, "must be true or false"),
    ("X2", "line_scanner_min_distance", 900, "beyond line_scanner_max_distance"),
])
def test_values_the_camera_cannot_take_are_named(cameras, kind, name, value, reason):
    found, _ = cameras
    _, limits = found[kind]
    values = capture_options.defaults(kind)
    values[name] = value
    if name == "line_scanner_min_distance":
        values["line_scanner_max_distance"] = 800
    refused = capture_options.problems(values, kind, limits)
    assert len(refused) == 1 and name in refused[0] and reason in refused[0]
