"""Helpers of the image and map tests: objects holding a chosen handle, size records, what an export shows."""
import struct

import numpy


def holding(fake, op, handle, make):
    """The object that `make()` returns when the double answers `op` with `handle`; the call log and the
    scripts are cleared afterwards."""
    fake.script(op, result=handle)
    obj = make()
    fake.reset()
    return obj


def size_record(width, height):
    """A Size as the double takes and records it: two little-endian 32-bit integers."""
    return struct.pack("<ii", width, height)


def layout(obj):
    """(shape, strides, format, nbytes) of one buffer request, and the NumPy array of another."""
    view = memoryview(obj)
    assert not view.readonly
    described = (view.shape, view.strides, view.format, view.nbytes)
    view.release()
    return described, numpy.asarray(obj)
