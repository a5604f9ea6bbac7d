"""The tools on kept frames: markers with 3-D centres, the board's pose, the two-camera transform,
TestAccuracy, and the Open3D hand-over, each against the scene's truth."""
import dataclasses

import numpy as np
import pytest

import PyZemb
import zemb
import zemb_virtual
from conftest import X1_SERIAL, X2_SERIAL
from zemb.geometry import inverse_pose, pose_matrix, rotation_angle

LEFT = PyZemb.CameraID.CameraID_Left
BOARD = "marker board"
# What each built-in device's reported calibration leaves in the positions it measures (its depths
# 0.25 to 0.58 mm long over the X1 Mini's range, 0.11 to 0.15 mm over the X2 Pro's; docs/catalogue.md),
# with the tools' own error on top.
CALIBRATION_MM = {X1_SERIAL: 0.7, X2_SERIAL: 0.3}
BOARD_CENTRE = (-80.0, 60.0, 0.5)  # the built-in board box's centre; its printed face is 0.5 mm above


def camera_from_world(serial):
    return inverse_pose(np.array(zemb_virtual.camera_pose(serial, LEFT)))


def true_centres(serial):
    to_camera = camera_from_world(serial)
    return {m.code: to_camera[:3, :3] @ m.centre + to_camera[:3, 3] for m in zemb_virtual.markers()}


@pytest.mark.parametrize("which, serial", [("x1_frame", X1_SERIAL), ("x2_frame", X2_SERIAL)])
def test_markers_have_3d_centres_on_the_measured_surface(which, serial, request):
    frame = request.getfixturevalue(which)
    truth = true_centres(serial)
    # The dark dot measures weakly or not at all: the centre comes from the surface around it, so it is
    # found as well with every point of the dots (a margin beyond their rims) taken away.
    dot_radius = {m.code: m.r0 for m in zemb_virtual.markers()}
    v, u = np.mgrid[:frame.height, :frame.width]
    dots_unmeasured = frame.points.copy()
    for m in zemb.detect_markers(frame):
        dot_pixels = 1.5 * dot_radius[m.code] * frame.intrinsics[0, 0] / truth[m.code][2]
        dots_unmeasured[(u - m.pixel[0]) ** 2 + (v - m.pixel[1]) ** 2 <= dot_pixels ** 2] = np.nan
    for points in (frame.points, dots_unmeasured):
        found = zemb.detect_markers(dataclasses.replace(frame, points=points))
        assert sorted(m.code for m in found) == list(range(1, 13))
        errors = [np.linalg.norm(m.point - truth[m.code]) for m in found]
        assert max(errors) <= CALIBRATION_MM[serial]
        # Less their common offset (the calibration's depth error there), within the tool's own error.
        offset = np.mean([m.point - truth[m.code] for m in found], axis=0)
        assert max(np.linalg.norm(m.point - offset - truth[m.code]) for m in found) <= 0.2


def test_a_marker_without_measured_surface_has_no_point(x1_frame):
    marker = next(m for m in zemb.detect_markers(x1_frame) if m.code == 1)
    v, u = np.mgrid[:x1_frame.height, :x1_frame.width]
    points = x1_frame.points.copy()
    points[(u - marker.pixel[0]) ** 2 + (v - marker.pixel[1]) ** 2 <= 300 ** 2] = np.nan
    blinded = {m.code: m for m in zemb.detect_markers(dataclasses.replace(x1_frame, points=points))}
    assert blinded[1].point is None and blinded[1].pixel == marker.pixel


def tilted(degrees, about):
    angle = np.radians(degrees)
    c, s = np.cos(angle), np.sin(angle)
    rotation = {"x": [[1, 0, 0], [0, c, -s], [0, s, c]], "y": [[c, 0, s], [0, 1, 0], [-s, 0, c]]}[about]
    return pose_matrix(np.array(rotation), np.array(BOARD_CENTRE) + [0, 0, 20])


@pytest.fixture
def moved_board(system):
    def move(pose):
        zemb_virtual.set_object_pose(BOARD, pose)
    yield move
    zemb_virtual.load_scene(None)


@pytest.mark.parametrize("serial, opener", [(X1_SERIAL, zemb.open_x1), (X2_SERIAL, zemb.open_x2)])
@pytest.mark.parametrize("degrees, about", [(0, "x"), (20, "x"), (35, "y"), (-30, "x")])
def test_board_pose_is_the_board_frame_in_the_camera(moved_board, serial, opener, degrees, about):
    box = tilted(degrees, about)
    moved_board(box)
    with opener(serial) as camera:
        frame = zemb.capture(camera)
    truth = camera_from_world(serial) @ box @ pose_matrix(np.eye(3), np.array([0, 0, 0.5]))  # face centre
    found = zemb.board_pose(frame)
    centres = true_centres(serial)
    errors = [np.linalg.norm(m.point - centres[m.code]) for m in zemb.detect_markers(frame)]
    assert len(errors) >= 6 and max(errors) <= CALIBRATION_MM[serial]  # steep views lose a few
    assert np.degrees(rotation_angle(found[:3, :3].T @ truth[:3, :3])) < 0.05
    assert np.linalg.norm(found[:3, 3] - truth[:3, 3]) < CALIBRATION_MM[serial]
    # The markers' truth moved with the board: their centres in the camera agree with the pose.
    layout = {code: centre for code, centre in zemb.CALIBRATION_BOARD.items()}
    assert max(np.linalg.norm(truth[:3, :3] @ layout[c] + truth[:3, 3] - centres[c]) for c in layout) < 1e-9


def test_board_pose_takes_a_layout_and_refuses_a_board_out_of_view(x1_frame):
    two_d = {code: centre[:2] for code, centre in zemb.CALIBRATION_BOARD.items()}
    np.testing.assert_allclose(zemb.board_pose(x1_frame, two_d), zemb.board_pose(x1_frame), atol=1e-12)
    with pytest.raises(ValueError, match="not in view: 0 of its markers"):
        zemb.board_pose(x1_frame, {100 + code: centre for code, centre in two_d.items()})
    with pytest.raises(ValueError, match="not in view: 4 of its markers"):  # one row: on a line
        zemb.board_pose(x1_frame, {code: two_d[code] for code in (1, 2, 3, 4)})


def test_two_camera_transform_of_two_frames(x1_frame, x2_frame):
    found = zemb.two_camera_transform(x1_frame, x2_frame)
    truth = camera_from_world(X1_SERIAL) @ np.array(zemb_virtual.camera_pose(X2_SERIAL, LEFT))
    # As closely as the two point maps, each with its calibration's errors, place the markers: the
    # markers span a narrow view, so that a depth error tilts the fit.
    assert np.degrees(rotation_angle(found[:3, :3].T @ truth[:3, :3])) < 0.06
    assert np.linalg.norm(found[:3, 3] - truth[:3, 3]) < 1.5
    nothing = dataclasses.replace(x2_frame, points=np.full_like(x2_frame.points, np.nan))
    with zemb.System(), pytest.raises(zemb.ZembError) as failure:
        zemb.two_camera_transform(x1_frame, nothing)
    assert failure.value.name == "Error_NotFound"


@pytest.mark.parametrize("use_calibration", [False, True])
def test_accuracy_of_the_plate_in_a_frame(x1_frame, system, use_calibration):
    report = zemb.test_accuracy(x1_frame, 7, 5, 12.0, use_calibration=use_calibration)
    grid = next(g for g in zemb_virtual.circle_grids() if (g.rows, g.columns) == (5, 7))
    to_camera = camera_from_world(X1_SERIAL)
    truth = grid.centres.reshape(-1, 3) @ to_camera[:3, :3].T + to_camera[:3, 3]
    assert report.centres_2d.shape == (35, 2)
    # The centres carry the point map's calibration error, mostly a common offset along the depth.
    assert np.abs(report.centres_3d - truth).max() < CALIBRATION_MM[X1_SERIAL]
    offset = np.mean(report.centres_3d - truth, axis=0)
    assert np.abs(report.centres_3d - offset - truth).max() < 0.04
    assert report.spacing_error < 0.01 and report.flatness < 0.01
    with pytest.raises(zemb.ZembError) as failure:
        zemb.test_accuracy(x1_frame, 9, 5, 12.0, use_calibration=use_calibration)
    assert failure.value.name == "Error_NotFound"


@pytest.mark.parametrize("which", ["x1_frame", "x2_frame"])
def test_rgbd_and_intrinsics_give_open3d_the_frame(which, request):
    o3d = pytest.importorskip("open3d")
    frame = request.getfixturevalue(which)
    rgbd = frame.to_open3d_rgbd()
    intrinsics = frame.open3d_intrinsics()
    np.testing.assert_array_equal(intrinsics.intrinsic_matrix, frame.intrinsics)
    assert (intrinsics.width, intrinsics.height) == (frame.width, frame.height)
    colour, depth = np.asarray(rgbd.color), np.asarray(rgbd.depth)
    grey = frame.image if frame.image.ndim == 3 else np.repeat(frame.image[..., None], 3, axis=2)
    np.testing.assert_array_equal(colour, grey)
    measured = frame.depth > 0
    np.testing.assert_allclose(depth[measured], frame.points[measured][:, 2], rtol=1e-6)
    assert (depth[~measured] == 0).all()
    # Open3D back-projects through the pinhole (no distortion): the same pixels, the same depths.
    cloud = np.asarray(o3d.geometry.PointCloud.create_from_rgbd_image(rgbd, intrinsics).points)
    v, u = np.nonzero(measured)
    k = frame.intrinsics
    z = depth[measured]
    pinhole = np.column_stack([(u - k[0, 2]) * z / k[0, 0], (v - k[1, 2]) * z / k[1, 1], z])
    np.testing.assert_allclose(cloud, pinhole, atol=1e-3)
