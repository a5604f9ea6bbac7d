"""X1_CustomTransformOptions and X2_CustomTransformOptions: frame choice and the matrix from NumPy."""
import struct

import numpy as np
import pytest

from conftest import native_bytes

CLASSES = ["X1_CustomTransformOptions", "X2_CustomTransformOptions"]
VALUES = np.arange(16, dtype=np.float64) + 0.5


def matrix_of(options):
    return struct.unpack_from("<16d", native_bytes(options, 136), 8)


@pytest.mark.parametrize("name", CLASSES)
def test_defaults(zemb, name):
    options = getattr(zemb, name)()
    enum = getattr(zemb, name.split("_")[0] + "CustomTransformCoordinate")
    assert type(options.coordinate_select) is enum and options.coordinate_select == 0
    assert matrix_of(options) == tuple(np.eye(4).ravel())


@pytest.mark.parametrize("name", CLASSES)
@pytest.mark.parametrize(
    "given",
    [
        pytest.param(VALUES.reshape(4, 4), id="4x4"),
        pytest.param(VALUES, id="flat"),
        pytest.param(VALUES.reshape(2, 8), id="2x8"),
        pytest.param(VALUES.reshape(4, 4).tolist(), id="nested-list"),
        pytest.param(np.asfortranarray(VALUES.reshape(4, 4)), id="fortran-order-is-read-in-logical-order"),
        pytest.param(np.repeat(VALUES, 2)[::2], id="strided"),
        pytest.param(VALUES[::-1][::-1], id="reversed-twice"),
    ],
)
def test_set_transform_copies_16_values_in_order(zemb, name, given):
    options = getattr(zemb, name)()
    assert options.SetTransform(given) is None
    assert matrix_of(options) == tuple(VALUES)


@pytest.mark.parametrize("name", CLASSES)
def test_set_transform_converts_integers_and_keeps_a_copy(zemb, name):
    options = getattr(zemb, name)()
    given = np.arange(16, dtype=np.int32).reshape(4, 4)
    options.SetTransform(given)
    assert matrix_of(options) == tuple(float(v) for v in range(16))
    source = VALUES.copy()
    options.SetTransform(source)
    source[:] = -1.0
    assert matrix_of(options) == tuple(VALUES)


@pytest.mark.parametrize("name", CLASSES)
@pytest.mark.parametrize(
    "bad, error",
    [
        (np.arange(9, dtype=np.float64).reshape(3, 3), ValueError),
        ([1.0, 2.0], ValueError),
        (np.zeros(0), ValueError),
        (np.concatenate([VALUES, [99.0, 98.0]]), ValueError),
        ("not a number", TypeError),
        (None, TypeError),
    ],
)
def test_set_transform_refusals_change_nothing(zemb, name, bad, error):
    options = getattr(zemb, name)()
    options.SetTransform(VALUES)
    with pytest.raises(error) as caught:
        options.SetTransform(bad)
    if error is ValueError:
        assert str(np.asarray(bad).size) in str(caught.value)
    assert matrix_of(options) == tuple(VALUES)


def test_set_transform_argument_is_positional_only(zemb):
    with pytest.raises(TypeError):
        zemb.X1_CustomTransformOptions().SetTransform(matrix=VALUES)


def test_coordinate_select_accepts_only_its_own_enumeration(zemb):
    x1 = zemb.X1_CustomTransformOptions()
    x1.coordinate_select = zemb.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard
    frame = x1.coordinate_select
    assert frame == 2
    for bad in (zemb.X2CustomTransformCoordinate.CoordinateSelect_CaliBoard, zemb.CoordinateSelect_Disabled, 2, None):
        with pytest.raises(TypeError):
            x1.coordinate_select = bad
    assert x1.coordinate_select == 2
    x1.coordinate_select = zemb.X1CustomTransformCoordinate.CoordinateSelect_Camera
    assert frame == 1  # a value read earlier refers into the record
    x2 = zemb.X2_CustomTransformOptions()
    x2.coordinate_select = zemb.CoordinateSelect_CaliBoard
    assert x2.coordinate_select == 3
