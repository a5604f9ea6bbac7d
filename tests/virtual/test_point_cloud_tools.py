"""TransformPointCloud, the accuracy test on the circle-grid plate, and the external-camera tools."""
import numpy as np
import pytest

import synthetic as s

CAMERA = s.Camera(640, 480, 900.0)


@pytest.mark.parametrize("kind", ["PointsOnly", "PointsNormals"])
def test_transform_point_cloud_matches_numpy(system, kind):
    rng = np.random.default_rng(1)
    # Rows enough for the pass to be shared out in bands, the last one short.
    point_map = system.PointMapCreate(getattr(system.PointMapTypeEnum, kind), system.Size(64, 150))
    points = np.asarray(point_map)
    points[...] = rng.normal(0, 100, points.shape)
    points[3, 4] = np.nan
    points[5, 6, 1] = np.nan
    points[140, 10, 2] = np.nan
    before = points.copy()
    rotation, translation = s.rotation([1, 2, 3], 33), np.array([5.0, -7.0, 11.0])
    assert system.TransformPointCloud(rotation, translation, point_map) is None
    expected = before @ rotation.T + translation
    valid = np.isfinite(before).all(axis=2)
    np.testing.assert_allclose(points[valid], expected[valid], atol=1e-9)
    assert np.isnan(points[~valid]).all()
    if kind == "PointsNormals":
        normals = np.asarray(point_map.GetNormalDataPtr())
        assert np.isnan(normals).all()  # a new map's normals are NaN, and stay so
        normals[...] = [0.0, 0.0, 1.0]
        system.TransformPointCloud(rotation, translation, point_map)
        np.testing.assert_allclose(normals.reshape(-1, 3), np.tile(rotation[:, 2], (64 * 150, 1)),
                                   atol=1e-12)  # turned, not moved


def test_transform_point_cloud_failures(system):
    assert system.TransformPointCloud(np.eye(3), np.zeros(3), system.PointMap()) is None
    assert system.GetLastError() == -3
    point_map = system.PointMapCreate(system.PointMapTypeEnum.PointsOnly, system.Size(4, 4))
    np.asarray(point_map)[...] = 1.0
    system.TransformPointCloud(np.full((3, 3), np.inf), np.zeros(3), point_map)
    assert system.GetLastError() == -4
    assert (np.asarray(point_map) == 1.0).all()


@pytest.fixture(scope="module")
def plate():
    board = s.circle_grid(s.Board([5, -3, 400.0], s.rotation([1, 0.1, 0], 20)), 7, 5, 25.0, 6.0)
    return board, s.render(CAMERA, board, holes=True)


@pytest.mark.parametrize("calibrated", [False, True])
def test_accuracy_on_the_plate(system, plate, calibrated):
    board, (image, points) = plate
    handles = s.to_library(system, image, points)
    calibration = (CAMERA.matrix, [0.0] * 5) if calibrated else ()
    status, centres_2d, centres_3d, spacing_error, flatness = system.TestAccuracy(*handles, *calibration, 7, 5, 25.0)
    assert status == 0
    truth = np.array(board.circle_centres())
    np.testing.assert_allclose(np.reshape(centres_2d, (-1, 2)), CAMERA.project(truth), atol=0.15)
    # On the plate tilted 20 degrees, perspective shifts each ellipse's centre by about 0.03 mm from the
    # image of its circle's centre; the 3-D centres must not follow it.
    np.testing.assert_allclose(np.reshape(centres_3d, (-1, 3)), truth, atol=0.01)
    assert spacing_error < 0.01 and flatness < 0.01


def test_accuracy_follows_the_noise(system, plate):
    board, (image, points) = plate
    rng = np.random.default_rng(2)
    noisy = points + rng.normal(0, 0.05, points.shape) * np.isfinite(points)
    status, _, _, spacing_error, flatness = system.TestAccuracy(*s.to_library(system, image, noisy), 7, 5, 25.0)
    assert status == 0
    # Each centre comes from a plane fitted to hundreds of points: far below the points' own noise.
    assert 0.001 < spacing_error < 0.05 and 0.0001 < flatness < 0.05


def test_accuracy_failures(system, plate):
    _, (image, points) = plate
    handles = s.to_library(system, image, points)
    cases = [((7, 6, 25.0), -5, "no grid of 7 x 6 circles"), ((1, 5, 25.0), -4, "not usable"),
             ((7, 5, 0.0), -4, "spacing must be positive")]
    for args, code, message in cases:
        status, c2, c3, e, f = system.TestAccuracy(*handles, *args)
        assert status == code and message in system.GetLastErrorMessage()
    assert system.TestAccuracy(system.Image(), handles[1], 7, 5, 25.0)[0] == -3


def test_external_point_map_with_the_own_calibration_reproduces_the_map(system, plate):
    _, (image, points) = plate
    _, point_map = s.to_library(system, image, points)
    made = system.GetExternalCameraPointMap(point_map, 640, 480, CAMERA.matrix, [0.0] * 5, list(np.eye(4).ravel()))
    assert made.IsValid() and made.GetSize().width == 640
    np.testing.assert_array_equal(np.asarray(made), np.asarray(point_map))
    system.PointMapDestroy(made)


def test_external_point_map_in_another_camera(system, plate):
    board, (image, points) = plate
    _, point_map = s.to_library(system, image, points)
    other = s.Camera(320, 240, 500.0, 150.0, 125.0)
    rotation, translation = s.rotation([0, 1, 0], -10), np.array([60.0, 0.0, 5.0])
    extrinsic = np.eye(4)
    extrinsic[:3, :3], extrinsic[:3, 3] = rotation, translation
    made = np.asarray(system.GetExternalCameraPointMap(point_map, 320, 240, other.matrix, [0.0] * 5,
                                                       list(extrinsic.ravel())))
    valid = np.isfinite(made[..., 2])
    assert valid.mean() > 0.5
    # Each point lies on the plate, moved into the other camera's frame (by the single-precision values of
    # the extrinsic list), and near its pixel's ray.
    plate_there = board.moved(rotation, translation)
    assert np.abs((made[valid] - plate_there.origin) @ plate_there.axes[:, 2]).max() < 1e-4
    v, u = np.nonzero(valid)
    assert np.abs(other.project(made[valid]) - np.stack([u, v], axis=1)).max() <= 0.5 + 1e-9


def test_points_beyond_the_lens_fold_land_nowhere(system):
    # With k1 = -0.3 the radius r (1 - 0.3 r^2) turns back beyond r = 1.05: a point at r = 2 would land
    # at r = -0.4, inside a view it is far outside of. A point at r = 0.2 is seen where the lens puts it.
    point_map = system.PointMapCreate(system.PointMapTypeEnum.PointsOnly, system.Size(2, 1))
    np.asarray(point_map)[0] = [[200.0, 0.0, 100.0], [20.0, 0.0, 100.0]]
    matrix = [100.0, 0.0, 50.0, 0.0, 100.0, 50.0, 0.0, 0.0, 1.0]
    made = np.asarray(system.GetExternalCameraPointMap(point_map, 100, 100, matrix, [-0.3, 0, 0, 0, 0],
                                                       list(np.eye(4).ravel())))
    valid = np.argwhere(np.isfinite(made[..., 2]))
    assert valid.tolist() == [[50, round(50 + 100 * 0.2 * (1 - 0.3 * 0.04))]]


def test_external_point_map_failures(system):
    point_map = system.PointMapCreate(system.PointMapTypeEnum.PointsOnly, system.Size(4, 4))
    eye = list(np.eye(4).ravel())
    assert not system.GetExternalCameraPointMap(system.PointMap(), 4, 4, CAMERA.matrix, [0.0] * 5, eye).IsValid()
    assert system.GetLastError() == -3
    assert not system.GetExternalCameraPointMap(point_map, 4, 4, [0.0] * 9, [0.0] * 5, eye).IsValid()
    assert system.GetLastError() == -4
    assert not system.GetExternalCameraPointMap(point_map, 0, 4, CAMERA.matrix, [0.0] * 5, eye).IsValid()
    assert system.GetLastError() == -4


EXTERNAL = s.Camera(800, 600, 1100.0, 410.0, 290.0)
EXTERNAL_POSE = (s.rotation([0.1, 1, 0], -15), np.array([120.0, 5.0, 20.0]))


@pytest.fixture(scope="module")
def external_views():
    """Three views of a marker board seen by the 3-D camera (image, points) and the external camera."""
    views = []
    for tilt, axis, origin in [(20, [1, 0, 0], [0, 0, 450]), (25, [0, 1, 0.2], [20, 10, 480]),
                               (15, [1, 1, 0], [-10, -20, 420])]:
        board = s.marker_grid(s.Board(origin, s.rotation(axis, tilt)), list(range(20, 32)), 4, 45.0, 4.5)
        image, points = s.render(CAMERA, board, holes=True)
        views.append((image, points, s.render(EXTERNAL, board.moved(*EXTERNAL_POSE))[0]))
    return views


def external_arguments(system, views):
    args = []
    for image, points, external in views:
        args += [*s.to_library(system, image, points), external]
    return args


def test_external_extrinsic_matches_the_truth(system, external_views):
    found, values, rms = system.GetExternalCameraExtrinsicMatrix(*external_arguments(system, external_views),
                                                                 800, 600, EXTERNAL.matrix, [0.0] * 5)
    assert found is True, system.GetLastErrorMessage()
    extrinsic = np.reshape(values, (4, 4))
    rotation, translation = EXTERNAL_POSE
    assert s.rotation_angle(extrinsic[:3, :3], rotation) < 0.01
    assert np.linalg.norm(extrinsic[:3, 3] - translation) < 0.05
    np.testing.assert_array_equal(extrinsic[3], [0, 0, 0, 1])
    assert rms < 0.05


def test_external_extrinsic_failure(system, external_views):
    blank = [(image, points, np.full_like(external, 200)) for image, points, external in external_views]
    found, values, rms = system.GetExternalCameraExtrinsicMatrix(*external_arguments(system, blank), 800, 600,
                                                                 EXTERNAL.matrix, [0.0] * 5)
    assert (found, values, rms) == (False, [0.0] * 16, 0.0)
    assert "0 markers seen by both cameras over the three views, 6 needed" in system.GetLastErrorMessage()
