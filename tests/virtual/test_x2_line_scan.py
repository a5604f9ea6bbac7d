"""The fixed line scan: a sweep over wall time in the background, its bounds, the busy states, stopping
on close, the camera's own scan map, and the point map that the caller passes in."""
import json
import time

import numpy as np
import pytest

from camera_fixtures import ERROR_BUSY, ERROR_INVALID_ARGUMENT, ERROR_NOT_SUPPORTED, last_error
from stereo import EXAMPLE_CATALOGUE, EXAMPLE_X2, load_catalogue, measured, open_x2, x2  # noqa: F401
from zemb_virtual.handles import words

NO_DATA = -15


def options(zemb, **members):
    opts = zemb.X2_CaptureOptions()
    opts.enable_2d_in_capture = False
    for name, value in members.items():
        setattr(opts, name, value)
    return opts


def scanned(cam):
    return np.array(np.asarray(cam.GetFixedLineScanPointMap()))


def finished(cam, opts):
    """The points of a whole sweep with `opts`, waited for."""
    assert cam.StartFixedLineScan(opts), cam
    time.sleep(opts.line_scanner_scan_time_ms / 1000 + 0.2)
    points = scanned(cam)
    assert cam.StopFixedLineScan()
    return points


def test_the_sweep_fills_the_map_over_wall_time(zemb, x2):
    opts = options(zemb, line_scanner_scan_time_ms=3000, line_scanner_laser_position=0)
    assert x2.StartFixedLineScan(opts)
    started = time.monotonic()
    reads = []
    while time.monotonic() - started < 3.5:
        reads.append((time.monotonic() - started, scanned(x2)))
        time.sleep(0.2)
    final = scanned(x2)
    assert x2.StopFixedLineScan()
    # What was measured stays measured, and more comes as the line moves on.
    for (_, earlier), (_, later) in zip(reads, reads[1:] + [(None, final)]):
        assert not (measured(earlier) & ~measured(later)).any()
    during = [measured(points).sum() for at, points in reads if at < 2.5]
    assert during and during[0] < 0.9 * measured(final).sum()
    assert measured(final).sum() > 0.5 * final.shape[0] * final.shape[1]
    # The whole sweep measures what a capture in the same reference frame measures, noise aside.
    assert x2.Capture(options(zemb, edge_noise_reduction_threshold=0))
    capture = np.asarray(x2.GetPointMap())
    assert abs(measured(capture).sum() - measured(final).sum()) < 0.01 * measured(final).sum()


def test_distance_bounds_and_brightness_threshold(zemb, x2):
    whole = finished(x2, options(zemb, line_scanner_scan_time_ms=100))
    z = whole[..., 2][measured(whole)]
    # Whole millimetres around the middle half of the depths (the work surface's take most of them).
    low, high = np.floor(np.percentile(z, 25)), np.ceil(np.percentile(z, 75))
    bounded = finished(x2, options(zemb, line_scanner_scan_time_ms=100, line_scanner_min_distance=int(low),
                                   line_scanner_max_distance=int(high)))
    inside = bounded[..., 2][measured(bounded)]
    assert inside.min() >= low and inside.max() <= high
    expected = ((z >= low) & (z <= high)).sum()
    assert 0.5 < expected / z.size < 1 and abs(inside.size - expected) < 0.01 * z.size
    dark = finished(x2, options(zemb, line_scanner_scan_time_ms=100, line_scanner_exposure_time_us=10,
                                line_scanner_brightness_threshold=100))
    assert measured(dark).sum() < 0.05 * z.size


def test_busy_while_scanning(zemb, x2):
    opts = options(zemb, line_scanner_scan_time_ms=5000)
    assert x2.StartFixedLineScan(opts)
    trials = (lambda: x2.GetAutoCaptureSetting()[0], lambda: x2.GetAutoHdrCaptureSetting()[0],
              lambda: x2.GetAutoNoiseRemovalSetting(opts)[0], lambda: x2.AutoWhiteBalance(1, opts, zemb.ROI()))
    for call in (lambda: x2.StartFixedLineScan(opts), lambda: x2.StartFixedLineScan(), lambda: x2.Capture(),
                 lambda: x2.Capture2D(zemb.CameraID.CameraID_Left), *trials):
        assert call() is False
        assert last_error(zemb)[0] == ERROR_BUSY, zemb.GetLastErrorMessage()
    assert x2.StopFixedLineScan()
    assert x2.StopFixedLineScan() is False and last_error(zemb)[0] == NO_DATA
    assert x2.Capture(options(zemb))


def test_closing_stops_the_scan(zemb, x2):
    assert x2.StartFixedLineScan(options(zemb, line_scanner_scan_time_ms=3000, line_scanner_laser_position=0))
    time.sleep(0.5)
    x2.Close()
    assert x2.Open()
    stopped = measured(scanned(x2)).sum()
    time.sleep(0.5)
    assert measured(scanned(x2)).sum() == stopped
    assert x2.Capture(options(zemb))


def test_destroying_the_camera_stops_its_scan(zemb, system):
    cam = open_x2(zemb, "ZX2P2011B042")
    assert cam.StartFixedLineScan(options(zemb, line_scanner_scan_time_ms=3000))
    zemb.X2.Destroy(cam)
    again = open_x2(zemb, "ZX2P2011B042")
    assert again.Capture(options(zemb))


def test_the_scan_map_is_the_cameras_own_and_each_fetch_refreshes_it(zemb, x2):
    assert x2.StartFixedLineScan(options(zemb, line_scanner_scan_time_ms=1500, line_scanner_laser_position=0))
    first = x2.GetFixedLineScanPointMap()
    view = np.asarray(first)
    early = measured(view).sum()
    time.sleep(1.7)
    again = x2.GetFixedLineScanPointMap()
    # One map, however often it is fetched: the same handle, and a view taken before sees the refresh.
    assert words(again) == words(first)
    assert measured(view).sum() > early
    np.testing.assert_array_equal(view, np.asarray(again))
    # It belongs to the camera, as the frame does.
    del view
    assert zemb.PointMapDestroy(first) is None and first.IsValid()
    assert "belongs to a camera" in zemb.GetLastErrorMessage()
    assert x2.StopFixedLineScan()
    zemb.X2.Destroy(x2)
    assert not first.IsValid()


def test_reading_before_any_scan(zemb, x2):
    assert not x2.GetFixedLineScanPointMap().IsValid()
    assert last_error(zemb)[0] == NO_DATA


def test_into_the_callers_point_map(zemb, x2):
    finished(x2, options(zemb, line_scanner_scan_time_ms=100))
    expected = scanned(x2)
    # An empty handle receives a new map.
    target = zemb.PointMap()
    assert x2.GetFixedLineScanPointMap(target)
    assert target.IsValid()
    np.testing.assert_array_equal(np.asarray(target), expected)
    # A map of the scan's size is overwritten, normals included.
    same = zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsNormals, zemb.Size(2048, 1536))
    assert x2.GetFixedLineScanPointMap(same)
    np.testing.assert_array_equal(np.asarray(same), expected)
    assert np.isnan(np.asarray(same.GetNormalDataPtr())).all()
    # A map of another size is refused and left as it was.
    small = zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsOnly, zemb.Size(640, 480))
    before = np.array(np.asarray(small))
    handle_before = small.GetSize()
    assert x2.GetFixedLineScanPointMap(small) is False
    code, message = last_error(zemb)
    assert code == ERROR_INVALID_ARGUMENT and "640 x 480" in message and "2048 x 1536" in message
    np.testing.assert_array_equal(np.asarray(small), before)
    assert small.GetSize().width == handle_before.width == 640


def test_a_device_without_the_mode_refuses(zemb, tmp_path):
    catalogue = json.loads(EXAMPLE_CATALOGUE.read_text())
    for device in catalogue["devices"]:
        device["capture_modes"] = [m for m in device["capture_modes"] if m != "FixedLineScan"]
    path = tmp_path / "devices.json"
    path.write_text(json.dumps(catalogue))
    load_catalogue(path)
    try:
        assert zemb.SystemInit()
        cam = open_x2(zemb, EXAMPLE_X2)
        assert cam.StartFixedLineScan() is False
        code, message = last_error(zemb)
        assert code == ERROR_NOT_SUPPORTED and "FixedLineScan" in message
        zemb.X2.Destroy(cam)
    finally:
        zemb.SystemShutdown()
        load_catalogue(None)
