"""Size, ROI and ROIRange: constructors, properties, refusals."""
import pytest


def test_size_aliases_share_their_fields(zemb):
    size = zemb.Size(640, 480)
    assert (size.width, size.height, size.cols, size.rows) == (640, 480, 640, 480)
    size.rows = 10
    size.cols = 20
    assert (size.width, size.height) == (20, 10)


@pytest.mark.parametrize(
    "cls, args, fields",
    [
        ("Size", (), {"width": 0, "height": 0}),
        ("Size", (-1, -1), {"width": -1, "height": -1}),
        ("Size", (2147483647, -2147483648), {"width": 2147483647, "height": -2147483648}),
        ("ROI", (), {"x": 0, "y": 0, "width": 0, "height": 0}),
        ("ROI", (1, 2, 3, 4), {"x": 1, "y": 2, "width": 3, "height": 4}),
        ("ROIRange", (), {name: 0 for name in ["x_step", "y_step", "width_step", "height_step", "width_min",
                                               "height_min", "width_max", "height_max"]}),
    ],
)
def test_constructors(zemb, cls, args, fields):
    record = getattr(zemb, cls)(*args)
    assert {name: getattr(record, name) for name in fields} == fields


@pytest.mark.parametrize(
    "cls, args, kwargs",
    [
        ("Size", (640.0, 480), {}),
        ("Size", (2147483648, 1), {}),
        ("Size", (1,), {}),
        ("Size", (), {"width": 640, "height": 480}),
        ("ROI", (1, 2, 3), {}),
        ("ROIRange", (1, 2, 3, 4, 5, 6, 7, 8), {}),
    ],
)
def test_constructor_refusals(zemb, cls, args, kwargs):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        getattr(zemb, cls)(*args, **kwargs)


@pytest.mark.parametrize("bad", [1.5, "3", None, 2147483648, -2147483649])
def test_property_refusal_keeps_the_value(zemb, bad):
    roi = zemb.ROI(1, 2, 3, 4)
    with pytest.raises(TypeError):
        roi.width = bad
    assert roi.width == 3


def test_records_are_plain_objects(zemb):
    size = zemb.Size(1, 2)
    assert size != zemb.Size(1, 2)
    with pytest.raises(AttributeError):
        size.depth = 3
    with pytest.raises(AttributeError):
        del size.width
    with pytest.raises(TypeError):
        import pickle

        pickle.dumps(size)
