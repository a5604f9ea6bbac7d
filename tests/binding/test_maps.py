"""Depth, confidence and correspondence maps: queries, the depth file, and the export of their values.

The default handle of every image and map class is checked here too.
"""
import struct

import numpy
import pytest

from buffers import layout, size_record

# Python class and values per pixel.
MAPS = [("DepthMap", 1), ("ConfidenceMap", 1), ("CorrespondMap", 2)]
map_kinds = pytest.mark.parametrize("name, values", MAPS, ids=[m[0] for m in MAPS])


def script_map(fake, name, width, height, data_bytes):
    fake.script(f"{name}::GetSize", result=size_record(width, height))
    if data_bytes is not None:
        fake.script(f"{name}::GetDataPtr", data_bytes=data_bytes)


@pytest.mark.parametrize(
    "name, releases",
    [("Image", True), ("PointMap", True), ("DepthMap", True), ("ConfidenceMap", False), ("CorrespondMap", False)],
)
def test_queries_on_a_default_handle(zemb, fake, name, releases):
    cls = getattr(zemb, name)
    handle = cls()
    assert fake.calls() == []
    fake.script(f"{name}::IsValid", result=True)
    fake.script(f"{name}::GetSize", result=size_record(640, 480))
    assert handle.IsValid() is True
    size = handle.GetSize()
    assert (size.width, size.height) == (640, 480)
    assert fake.calls() == [(f"{name}::IsValid", [[0, 0]]), (f"{name}::GetSize", [[0, 0]])]
    assert fake.lock_held(f"{name}::IsValid") is not releases
    assert fake.lock_held(f"{name}::GetSize") is not releases
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cls.IsValid(None)


@map_kinds
def test_export(zemb, fake, name, values):
    dm = getattr(zemb, name)()
    script_map(fake, name, 640, 480, 640 * 480 * 8 * values)
    described, array = layout(dm)
    shape = (480, 640) if values == 1 else (480, 640, values)
    strides = (5120, 8) if values == 1 else (10240, 16, 8)
    assert described == (shape, strides, "d", 480 * 640 * 8 * values)
    assert array.shape == shape and array.strides == strides and array.dtype == numpy.float64
    assert array.flags.writeable and array.ctypes.data == fake.block_address(f"{name}::GetDataPtr")
    one_request = [(f"{name}::GetSize", [[0, 0]]), (f"{name}::GetDataPtr", [[0, 0]])]
    assert fake.calls() == one_request * 2
    assert fake.lock_held(f"{name}::GetSize") and fake.lock_held(f"{name}::GetDataPtr")


@map_kinds
def test_writes_reach_the_library_memory(zemb, fake, name, values):
    dm = getattr(zemb, name)()
    script_map(fake, name, 4, 3, 4 * 3 * 8 * values)
    index = (1, 2) if values == 1 else (1, 2, 1)
    numpy.asarray(dm)[index] = 1.5
    offset = ((1 * 4 + 2) * values + (values - 1)) * 8
    assert fake.block(f"{name}::GetDataPtr", 4 * 3 * 8 * values)[offset:offset + 8] == struct.pack("<d", 1.5)
    assert numpy.asarray(dm)[index] == 1.5


@map_kinds
@pytest.mark.parametrize(
    "width, height, data_bytes, extents",
    [(640, 0, 8, (0, 640)), (0, 480, None, (480, 0)), (640, 480, None, None), (-1, 480, 8, None)],
    ids=["zero height", "zero width without address", "null address", "negative width"],
)
def test_nothing_to_see_gives_length_zero(zemb, fake, name, values, width, height, data_bytes, extents):
    dm = getattr(zemb, name)()
    script_map(fake, name, width, height, data_bytes)
    (shape, _, fmt, nbytes), array = layout(dm)
    assert nbytes == 0 and array.size == 0 and fmt == "d" and array.dtype == numpy.float64
    if extents is None:  # nothing to describe: one empty dimension
        assert shape == (0,)
    else:
        assert shape == (extents if values == 1 else extents + (values,))


def test_each_request_sees_the_current_size(zemb, fake):
    dm = zemb.DepthMap()
    script_map(fake, "DepthMap", 640, 480, 640 * 480 * 8)
    before = numpy.asarray(dm)
    fake.script("DepthMap::GetSize", result=size_record(320, 240))
    after = numpy.asarray(dm)
    assert before.shape == (480, 640) and after.shape == (240, 320) and after.strides == (2560, 8)


def test_save_depth_map(zemb, fake):
    dm = zemb.DepthMap()
    fake.script("DepthMap::SaveDepthMap", result=True)
    assert dm.SaveDepthMap("depth.png", True) is True
    assert dm.SaveDepthMap(b"raw.png", 0) is True
    assert fake.calls() == [("DepthMap::SaveDepthMap", [[0, 0], b"depth.png", True]),
                            ("DepthMap::SaveDepthMap", [[0, 0], b"raw.png", False])]
    assert fake.lock_held("DepthMap::SaveDepthMap") is False
    fake.reset()
    for refused in [("depth.png",), ("depth.png", "yes")]:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            dm.SaveDepthMap(*refused)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        dm.SaveDepthMap("depth.png", scaled=True)
    assert fake.calls() == []
