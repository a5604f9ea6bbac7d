"""Captures kept as NumPy arrays."""
import numpy as np
import pytest

import PyZemb
import zemb
from conftest import X1_SERIAL, X2_SERIAL


def test_an_x1_frame_holds_copies_of_the_capture(system):
    options = PyZemb.X1_CaptureOptions()
    options.calc_normal = True
    options.exposure_time_3d = 20
    with zemb.open_x1(X1_SERIAL) as camera:
        frame = zemb.capture(camera, options)
        library = {name: np.array(getter()) for name, getter in [
            ("points", camera.GetPointMap), ("depth", camera.GetDepthMap),
            ("confidence", camera.GetConfidenceMap), ("image", camera.GetImage)]}
        ok, matrix, distortion = camera.GetIntrinsicParameters()
        ok, extrinsics = camera.GetExtrinsicMatrix()
    assert frame.kind == "X1"
    for name, values in library.items():
        np.testing.assert_array_equal(getattr(frame, name), values)
        assert getattr(frame, name).flags.owndata or getattr(frame, name).base is not None
    assert frame.image.shape == (1024, 1280, 3) and frame.image.dtype == np.uint8
    assert frame.points.shape == (1024, 1280, 3) and frame.normals.shape == (1024, 1280, 3)
    np.testing.assert_array_equal(frame.intrinsics, np.reshape(matrix, (3, 3)))
    np.testing.assert_array_equal(frame.distortion, distortion)
    np.testing.assert_array_equal(frame.extrinsics, np.reshape(extrinsics, (4, 4)))
    assert frame.correspondence is None and frame.image_right is None
    assert frame.device["sn"] == X1_SERIAL and frame.device["support_x2"] is False
    assert frame.options["exposure_time_3d"] == 20 and frame.options["calc_normal"] is True
    measured = np.isfinite(frame.points[..., 2])
    assert 0.5 < measured.mean() < 1.0
    assert (frame.depth[~measured] == 0).all()


def test_a_frame_outlives_its_camera_and_the_system():
    with zemb.System(), zemb.open_x1(X1_SERIAL) as camera:
        frame = zemb.capture(camera)
        kept = {name: getattr(frame, name).copy() for name in ("points", "image", "depth", "confidence")}
    # The camera's memory is gone and other captures reuse the library's memory: the frame is its own.
    with zemb.System(), zemb.open_x1(X1_SERIAL) as camera:
        options = PyZemb.X1_CaptureOptions()
        options.exposure_time_2d = 40
        options.truncate_z_max = 600
        zemb.capture(camera, options)
    for name, values in kept.items():
        np.testing.assert_array_equal(getattr(frame, name), values)


def test_an_x2_frame_holds_both_cameras(x2_frame):
    frame = x2_frame
    assert frame.kind == "X2"
    assert frame.image.shape == frame.image_right.shape == (1536, 2048)
    assert frame.correspondence.shape == (1536, 2048, 2)
    np.testing.assert_array_equal(frame.extrinsics, np.eye(4))  # the left camera is the device frame
    assert frame.extrinsics_right[0, 3] > 100  # the stereo baseline, in millimetres
    assert frame.intrinsics_right[0, 0] > 1000 and frame.distortion_right.shape == (5,)
    assert frame.normals is None  # not asked for
    assert frame.reference == "left" and frame.partner == "right"
    # Taken with the camera's current options, which the frame records as read from the camera.
    assert frame.options == zemb.options_to_dict(PyZemb.X2_CaptureOptions())
    assert frame.ranges == {"exposure_time": [2, 200], "gain": [0.0, 24.0], "gamma": [pytest.approx(0.1), 4.0]}


def reprojection_errors(frame):
    """How far, in pixels, each measured point lies from its own pixel when projected through the frame's
    intrinsics and distortion."""
    cv2 = pytest.importorskip("cv2")
    measured = frame.valid_mask()
    rows, columns = np.nonzero(measured)
    projected, _ = cv2.projectPoints(frame.points[measured], np.zeros(3), np.zeros(3), frame.intrinsics,
                                     frame.distortion)
    return np.hypot(projected[:, 0, 0] - columns, projected[:, 0, 1] - rows)


LEFT, RIGHT = PyZemb.CameraID.CameraID_Left, PyZemb.CameraID.CameraID_Right


@pytest.mark.parametrize("kind, reference, given", [
    ("X1", LEFT, True), ("X1", LEFT, False), ("X1", RIGHT, True), ("X1", RIGHT, False),
    ("X2", LEFT, True), ("X2", LEFT, False), ("X2", RIGHT, True), ("X2", RIGHT, False)])
def test_points_project_onto_their_own_pixels_through_the_frames_calibration(system, tmp_path, kind, reference, given):
    """The maps, image and calibration of a frame are one camera's, for either reference camera, whether
    the options are given or are the camera's current ones (made current by a capture first)."""
    x2 = kind == "X2"
    options = PyZemb.X2_CaptureOptions() if x2 else PyZemb.X1_CaptureOptions()
    if x2:
        options.transform_to_camera = reference
    opened = zemb.open_x2(X2_SERIAL) if x2 else zemb.open_x1(X2_SERIAL, reference)
    with opened as camera:
        if not given:
            assert camera.Capture(options)
        frame = zemb.capture(camera, options if given else None)
        if x2:
            library_image = np.array(camera.GetImage(reference))
            library_partner = np.array(camera.GetImage(LEFT if reference == RIGHT else RIGHT))
    errors = reprojection_errors(frame)
    assert errors.size > 0.5 * frame.points[..., 0].size
    assert errors.max() < 0.01
    if x2:
        name = "left" if reference == LEFT else "right"
        assert (frame.reference, frame.options["transform_to_camera"]) == (name, int(reference))
        np.testing.assert_array_equal(frame.image, library_image)
        np.testing.assert_array_equal(frame.image_partner, library_partner)
        # The right camera's fields are the right camera's, whichever camera was the reference.
        assert frame.extrinsics_right[0, 3] > 100  # the stereo baseline, in millimetres
        np.testing.assert_array_equal(frame.extrinsics if reference == LEFT else frame.extrinsics_partner, np.eye(4))
    frame.save(tmp_path / "frame.npz")
    loaded = zemb.Frame.load(tmp_path / "frame.npz")
    assert loaded.reference == frame.reference
    assert reprojection_errors(loaded).max() < 0.01


def test_valid_points_colours_and_normals_match(x1_frame):
    frame = x1_frame
    points, colours, normals = frame.valid_points(), frame.valid_colors(), frame.valid_normals()
    measured = np.isfinite(frame.points).all(axis=2)
    assert points.shape == colours.shape == normals.shape == (measured.sum(), 3)
    assert np.isfinite(points).all()
    row, column = np.argwhere(measured)[len(points) // 2]
    np.testing.assert_array_equal(points[len(points) // 2], frame.points[row, column])
    np.testing.assert_array_equal(colours[len(points) // 2], frame.image[row, column] / 255.0)
    assert colours.min() >= 0 and colours.max() <= 1


def test_mono_images_give_grey_colours(x2_frame):
    colours = x2_frame.valid_colors()
    assert colours.shape == (len(x2_frame.valid_points()), 3)
    np.testing.assert_array_equal(colours[:, 0], colours[:, 2])


def test_to_open3d_has_exactly_the_measured_points(x1_frame):
    o3d = pytest.importorskip("open3d")
    cloud = x1_frame.to_open3d()
    assert isinstance(cloud, o3d.geometry.PointCloud)
    points, colours, normals = (np.asarray(a) for a in (cloud.points, cloud.colors, cloud.normals))
    np.testing.assert_array_equal(points, x1_frame.valid_points())
    np.testing.assert_allclose(colours, x1_frame.valid_colors())
    assert normals.shape == points.shape
    assert np.isfinite(points).all() and np.isfinite(colours).all() and np.isfinite(normals).all()


def test_to_open3d_names_the_missing_package(x1_frame, monkeypatch):
    import sys

    monkeypatch.setitem(sys.modules, "open3d", None)  # import open3d now fails
    with pytest.raises(ImportError, match="pip install open3d"):
        x1_frame.to_open3d()


def test_capture_failures_raise(system):
    with zemb.open_x1(X1_SERIAL) as camera:
        options = PyZemb.X1_CaptureOptions()
        options.exposure_time_3d = 100000
        with pytest.raises(zemb.ZembError, match="exposure_time_3d") as caught:
            zemb.capture(camera, options)
        assert caught.value.name == "Error_InvalidArgument"
    with pytest.raises(TypeError):
        zemb.capture("not a camera")


def test_options_dictionaries_go_both_ways():
    options = PyZemb.X2_CaptureOptions()
    options.transform_to_camera = PyZemb.CameraID.CameraID_Right
    options.gain_3d = 0.1
    options.roi = PyZemb.ROI(8, 16, 640, 480)
    options.SetHDRExposureTimeContent(1, 42)
    values = zemb.options_to_dict(options)
    assert values["transform_to_camera"] == 2 and values["roi"] == {"x": 8, "y": 16, "width": 640, "height": 480}
    assert values["hdr_exposure_time_content"] == [11, 42, 50]
    rebuilt = zemb.options_from_dict("X2", values)
    assert zemb.options_to_dict(rebuilt) == values
    assert rebuilt.transform_to_camera == PyZemb.CameraID.CameraID_Right
    # X1 records hold scan-time entries of 1 that their setter refuses: they come back as they were.
    x1 = zemb.options_to_dict(PyZemb.X1_CaptureOptions())
    assert zemb.options_to_dict(zemb.options_from_dict("X1", x1)) == x1


@pytest.mark.parametrize("values, fault", [
    ({"no_such_member": 1}, "no member no_such_member"),
    ({"exposure_time_3d": 1.5}, "exposure_time_3d"),
    ({"hdr_exposure_time_content": [11, 500, 50]}, "entry 1 is 500"),
])
def test_options_from_dict_names_what_it_refuses(values, fault):
    with pytest.raises(ValueError, match=fault):
        zemb.options_from_dict("X1", values)
