"""Depth, confidence and correspondence maps of the virtual library, made without a camera, and depth
maps saved as 16-bit PNG pictures."""
import numpy as np
import pytest

import native
from file_formats import read_png

KINDS = {"depth": (native.DEPTH, 0.0), "confidence": (native.CONFIDENCE, 0.0), "correspond": (native.CORRESPOND, np.nan)}


@pytest.fixture
def depth_map():
    status, handle = native.DEPTH.create(5, 2)
    assert status == 0
    yield handle
    native.DEPTH.release(handle)


@pytest.mark.parametrize("kind", KINDS)
def test_new_map_has_its_size_and_empty_values_until_released(kind):
    maps, empty = KINDS[kind]
    status, handle = maps.create(6, 4)
    assert status == 0 and maps.is_valid(handle)
    size = maps.get_size(handle)
    assert (size.width, size.height) == (6, 4)
    values = maps.values(handle)
    assert values.shape == ((4, 6, 2) if kind == "correspond" else (4, 6))
    np.testing.assert_array_equal(values, np.full(values.shape, empty))
    assert native.last_error() == (0, "")

    assert maps.release(handle) == 0
    assert not maps.is_valid(handle)
    assert maps.get_size(handle).width == 0 and maps.values(handle) is None
    code, message = native.last_error()
    assert code < 0 and "invalid or destroyed" in message
    assert maps.release(handle) < 0


@pytest.mark.parametrize("width, height", [(0, 4), (4, -1), (70000, 2), (65536, 65536)])
def test_bad_sizes_are_refused(width, height):
    status, handle = native.DEPTH.create(width, height)
    assert status < 0 and handle.slot == 0
    assert "size" in native.last_error()[1]


DEPTHS = np.array([[np.nan, 0.0, -5.0, 0.4, 499.5],
                   [1234.49, 65534.6, 70000.0, np.inf, 812.0]])


def test_unscaled_depth_picture_holds_whole_millimetres(depth_map, tmp_path):
    native.DEPTH.values(depth_map)[:] = DEPTHS
    path = tmp_path / "depth.png"
    assert native.save_depth_map(depth_map, str(path).encode(), False)
    colour_type, bit_depth, pixels = read_png(path)
    assert (colour_type, bit_depth) == (0, 16)
    np.testing.assert_array_equal(pixels[..., 0], [[0, 0, 0, 1, 500], [1234, 65535, 65535, 0, 812]])


def test_scaled_depth_picture_stretches_the_measured_range(depth_map, tmp_path):
    values = np.array([[np.nan, 100.0, 200.0, 300.0, 0.0], [150.0, 100.0, 400.0, -1.0, 250.0]])
    native.DEPTH.values(depth_map)[:] = values
    path = tmp_path / "depth.png"
    assert native.save_depth_map(depth_map, str(path).encode(), True)
    picture = read_png(path)[2][..., 0]
    expected = np.where(values > 0, 1 + np.round((values - 100.0) / 300.0 * 65534), 0)
    np.testing.assert_array_equal(picture, np.nan_to_num(expected))


def test_failed_depth_save_leaves_nothing_and_stale_map_fails(depth_map, tmp_path):
    target = tmp_path / "missing" / "depth.png"
    assert not native.save_depth_map(depth_map, str(target).encode(), False)
    code, message = native.last_error()
    assert code < 0 and str(target) in message
    (tmp_path / "a_directory.png").mkdir()
    assert not native.save_depth_map(depth_map, str(tmp_path / "a_directory.png").encode(), False)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a_directory.png"]

    stale = native.Handle(depth_map.slot, depth_map.generation + 1)
    assert not native.save_depth_map(stale, str(tmp_path / "x.png").encode(), False)
    assert not (tmp_path / "x.png").exists()
