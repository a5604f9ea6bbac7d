"""TransformPointCloud, both forms of TestAccuracy and the two external-camera functions: what reaches the
library and how results come back (test_array_arguments.py checks the lengths of lists and arrays)."""
import numpy
import pytest

from tools import IMAGE, POINT_MAP, image, point_map

K = [1000.0, 0.0, 320.0, 0.0, 1000.0, 240.0, 0.0, 0.0, 1.0]
DIST = [0.1, -0.05, 0.001, 0.002, 0.01]
EXTRINSIC = [float(v) for v in numpy.eye(4).ravel()]


def f32(values):
    """Values as the library receives them: single precision."""
    return [float(numpy.float32(v)) for v in values]


@pytest.fixture
def handles(zemb, fake):
    return image(zemb, fake), point_map(zemb, fake)


@pytest.mark.parametrize("rotation, translation", [
    (numpy.arange(9.0).reshape(3, 3), numpy.array([1.0, 2.0, 3.0])),
    ([[0, 1, 2], [3, 4, 5], [6, 7, 8]], (1, 2, 3)),
    (numpy.arange(9, dtype=numpy.float32).reshape(3, 3), numpy.array([1, 2, 3], numpy.int32)),
    (numpy.arange(9.0).reshape(3, 3).T.copy().T, numpy.array([0.0, 1.0, 0.0, 2.0, 0.0, 3.0])[1::2]),
    (numpy.asfortranarray(numpy.arange(9.0).reshape(3, 3)), numpy.array([1.0, 2.0, 3.0])),
])
def test_transform_point_cloud_passes_row_major_values(zemb, fake, handles, rotation, translation):
    _, pm = handles
    assert zemb.TransformPointCloud(rotation, translation, pm) is None
    assert fake.calls() == [("TransformPointCloud", [list(numpy.arange(9.0)), [1.0, 2.0, 3.0], POINT_MAP])]
    assert fake.lock_held("TransformPointCloud") is False


@pytest.mark.parametrize("a, b", [(4, 3), (0, 3), (4, 0)])
def test_accuracy_buffers_follow_a_times_b(zemb, fake, handles, a, b):
    img, pm = handles
    n = a * b
    fake.script("TestAccuracy", result=-2, centres_2d=[0.5] * 100, centres_3d=[1.5] * 100, rms_mm=0.125,
                flatness_mm=0.25)
    result = zemb.TestAccuracy(img, pm, a, b, 10.0)
    assert result == (-2, [0.5] * (2 * n), [1.5] * (3 * n), 0.125, 0.25)
    zeros = lambda count: [0.0] * count if count else None  # noqa: E731
    assert fake.calls() == [("TestAccuracy", [IMAGE, POINT_MAP, None, None, a, b, 10.0, zeros(2 * n), zeros(3 * n),
                                              0.0, 0.0])]
    assert fake.lock_held("TestAccuracy") is False


def test_accuracy_with_calibration(zemb, fake, handles):
    img, pm = handles
    fake.script("TestAccuracy", result=0)
    ints = [1000, 0, 320, 0, 1000, 240, 0, 0, 1]
    assert zemb.TestAccuracy(img, pm, tuple(ints), DIST, 2, 1, 2.5) == (0, [0.0] * 4, [0.0] * 6, 0.0, 0.0)
    assert fake.calls() == [("TestAccuracy", [IMAGE, POINT_MAP, f32(ints), f32(DIST), 2, 1, 2.5, [0.0] * 4,
                                              [0.0] * 6, 0.0, 0.0])]


@pytest.mark.parametrize("a, b", [(-1, 2), (2, -3), (-1, -2), (-(2**31), 2**31 - 1), (0, -1)])
def test_accuracy_refuses_a_negative_grid_side(zemb, fake, handles, a, b):
    """A negative side is a wrong value (ValueError naming the grid), whatever the other side: it used
    to raise MemoryError, or reach the library when both were negative."""
    with pytest.raises(ValueError, match=f"the circle grid is {a} x {b}; both sides must be 0 or more"):
        zemb.TestAccuracy(*handles, a, b, 10.0)
    assert fake.calls() == []


def test_accuracy_sizes_that_cannot_be_allocated(zemb, fake, handles):
    with pytest.raises(MemoryError):
        zemb.TestAccuracy(*handles, 2**31 - 1, 2**31 - 1, 10.0)
    assert fake.calls() == []


def test_external_point_map(zemb, fake, handles):
    _, pm = handles
    fake.script("GetExternalCameraPointMap", result=[11, 2])
    fake.script("PointMap::IsValid", result=True)
    made = zemb.GetExternalCameraPointMap(pm, 640, 480, K, DIST, EXTRINSIC)
    assert made.IsValid() is True
    assert fake.calls() == [("GetExternalCameraPointMap", [POINT_MAP, 640, 480, f32(K), f32(DIST), EXTRINSIC]),
                            ("PointMap::IsValid", [[11, 2]])]
    assert fake.lock_held("GetExternalCameraPointMap") is False


def views(zemb, fake, images):
    """The nine view arguments: (Image, PointMap, external image) three times."""
    args = []
    for i, external in enumerate(images):
        args += [image(zemb, fake, [20 + i, 1]), point_map(zemb, fake, [30 + i, 1]), external]
    return args


@pytest.mark.parametrize("found, scripted", [(1, {"extrinsics": list(range(16)), "rms_px": 0.03}), (0, {})])
def test_external_extrinsic_matrix(zemb, fake, found, scripted):
    externals = [numpy.full((3, 4), i, numpy.uint8) for i in (1, 2, 3)]
    externals[1] = numpy.arange(24, dtype=numpy.uint8).reshape(3, 8)[:, ::2]  # strided: copied
    externals[2] = externals[2].astype(numpy.float64)  # converted
    args = views(zemb, fake, externals)
    fake.script("GetExternalCameraExtrinsicMatrix", result=found, **scripted)
    flag, values, rms = zemb.GetExternalCameraExtrinsicMatrix(*args, 4, 3, K, DIST)
    assert flag is bool(found)
    assert values == [float(v) for v in scripted.get("extrinsics", [0.0] * 16)]
    assert rms == scripted.get("rms_px", 0.0)
    (call,) = fake.calls("GetExternalCameraExtrinsicMatrix")
    assert call[2::3][:3] == [numpy.ascontiguousarray(e, numpy.uint8).tobytes() for e in externals]
    assert call[9:] == [4, 3, f32(K), f32(DIST), [0.0] * 16, 0.0]
    assert call[0:2] + call[3:5] + call[6:8] == [[20, 1], [30, 1], [21, 1], [31, 1], [22, 1], [32, 1]]
    assert fake.lock_held("GetExternalCameraExtrinsicMatrix") is False


def test_positional_only(zemb, fake, handles):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        zemb.TransformPointCloud(numpy.eye(3), numpy.zeros(3), map=handles[1])
    with pytest.raises(TypeError, match="incompatible function arguments"):
        zemb.TestAccuracy(handles[0], None, 4, 3, 10.0)
    assert fake.calls() == []
