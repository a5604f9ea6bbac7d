"""Every float list and array argument takes exactly the values the library reads: any other count is
refused with ValueError naming the function, the argument and both counts, None with the TypeError for
incompatible arguments, an external image of another shape with ValueError; the library is not called."""
import numpy
import pytest

from tools import image, point_map

K = [1000.0, 0.0, 320.0, 0.0, 1000.0, 240.0, 0.0, 0.0, 1.0]
DIST = [0.1, -0.05, 0.001, 0.002, 0.01]
POSE = numpy.eye(4)
EXTERNAL = numpy.zeros((3, 4), numpy.uint8)  # an external image of 4 x 3 pixels


def arguments(zemb, fake, name):
    """(callable, a valid argument list) of each function with list or array arguments."""
    img, pm = image(zemb, fake), point_map(zemb, fake)
    return {
        "TransformPointCloud": (zemb.TransformPointCloud, [numpy.eye(3), numpy.zeros(3), pm]),
        "TestAccuracy": (zemb.TestAccuracy, [img, pm, K, DIST, 4, 3, 10.0]),
        "GetExternalCameraPointMap": (zemb.GetExternalCameraPointMap, [pm, 640, 480, K, DIST, POSE.ravel().tolist()]),
        "GetExternalCameraExtrinsicMatrix": (zemb.GetExternalCameraExtrinsicMatrix,
                                             [img, pm, EXTERNAL] * 3 + [4, 3, K, DIST]),
        "SetTransform": (zemb.X1_CustomTransformOptions().SetTransform, [POSE]),
    }[name]


# (function, position of the argument, its name in the message, values read, whether NumPy arrays of
# any shape are taken rather than flat float lists)
COUNTED = [
    ("TransformPointCloud", 0, "the rotation", 9, True),
    ("TransformPointCloud", 1, "the translation", 3, True),
    ("TestAccuracy", 2, "the camera matrix", 9, False),
    ("TestAccuracy", 3, "the distortion", 5, False),
    ("GetExternalCameraPointMap", 3, "the camera matrix", 9, False),
    ("GetExternalCameraPointMap", 4, "the distortion", 5, False),
    ("GetExternalCameraPointMap", 5, "the extrinsic matrix", 16, False),
    ("GetExternalCameraExtrinsicMatrix", 11, "the camera matrix", 9, False),
    ("GetExternalCameraExtrinsicMatrix", 12, "the distortion", 5, False),
    ("SetTransform", 0, "the matrix", 16, True),
]


def wrong_values(count, shaped):
    """Too few, too many, and the matrix of the other size (a 4 x 4 pose for a 3 x 3 rotation)."""
    other = numpy.eye(4) if count != 16 else numpy.eye(3)
    cases = [list(numpy.arange(count - 1.0)), list(numpy.arange(count + 1.0)), []]
    return cases + [other if shaped else other.ravel().tolist()]


@pytest.mark.parametrize("name, position, what, count, shaped", COUNTED)
def test_other_counts_are_refused(zemb, fake, name, position, what, count, shaped):
    function, args = arguments(zemb, fake, name)
    function(*args)  # the valid call goes through
    for wrong in wrong_values(count, shaped):
        fake.reset()
        given = list(args)
        given[position] = wrong
        with pytest.raises(ValueError) as refused:
            function(*given)
        message = str(refused.value)
        size = numpy.asarray(wrong).size
        assert message.startswith(f"{name}: {what} takes exactly {count} values") and message.endswith(f"got {size}")
        assert fake.calls() == []


@pytest.mark.parametrize("name, position", [(name, position) for name, position, *_ in COUNTED] +
                         [("GetExternalCameraExtrinsicMatrix", 2), ("GetExternalCameraExtrinsicMatrix", 8)])
def test_none_is_refused_alike_everywhere(zemb, fake, name, position):
    function, args = arguments(zemb, fake, name)
    args[position] = None
    fake.reset()
    with pytest.raises(TypeError, match="incompatible function arguments"):
        function(*args)
    assert fake.calls() == []


def test_pose_translation_is_not_taken_for_rotation(zemb, fake):
    """The commonest mistake: the 4 x 4 pose the tools return, given as the rotation."""
    pose = numpy.eye(4)
    pose[:3, 3] = (10.0, 20.0, 30.0)
    function, args = arguments(zemb, fake, "TransformPointCloud")
    fake.reset()
    with pytest.raises(ValueError, match="the rotation takes exactly 9 values .*got 16"):
        function(pose, pose[:3, 3], args[2])
    function(pose[:3, :3], pose[:3, 3], args[2])
    (call,) = fake.calls("TransformPointCloud")
    assert call[:2] == [list(numpy.eye(3).ravel()), [10.0, 20.0, 30.0]]


@pytest.mark.parametrize("position, external, given", [
    (2, numpy.zeros((3, 3), numpy.uint8), "3 x 3"),
    (5, numpy.zeros(12, numpy.uint8), "12"),
    (8, numpy.zeros((4, 3), numpy.uint8), "4 x 3"),
    (8, numpy.zeros((3, 4, 1), numpy.uint8), "3 x 4 x 1"),
    (2, numpy.zeros((3, 5), numpy.uint8), "3 x 5"),
])
def test_external_images_must_have_the_shape_given(zemb, fake, position, external, given):
    function, args = arguments(zemb, fake, "GetExternalCameraExtrinsicMatrix")
    args[position] = external
    which = {2: "first", 5: "second", 8: "third"}[position]
    fake.reset()
    with pytest.raises(ValueError) as refused:
        function(*args)
    assert str(refused.value) == (f"GetExternalCameraExtrinsicMatrix: the {which} external image must be an array of "
                                  f"shape 3 x 4 (height x width), got shape {given}")
    assert fake.calls() == []
