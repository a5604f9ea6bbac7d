"""PyZemb handle objects (Image, PointMap, DepthMap, ConfidenceMap, CorrespondMap) to and from the two
32-bit words (slot, generation) that virtual.h passes.

PyZemb offers no constructor from handle words, so the words are read and written in the handle value
that each PyZemb object owns: a pybind11 object of a class with the default holder keeps a pointer to
its value right after the Python object header. `_layout_checked` proves this on the running PyZemb
before the first use, against handles that PyZemb itself made, and refuses to go on otherwise."""
from __future__ import annotations

import ctypes
import sys
from typing import Tuple, Type, TypeVar, Union

import PyZemb

from ._library import Words

Handle = TypeVar("Handle", PyZemb.Image, PyZemb.PointMap, PyZemb.DepthMap, PyZemb.ConfidenceMap,
                 PyZemb.CorrespondMap)
AnyHandle = Union[PyZemb.Image, PyZemb.PointMap, PyZemb.DepthMap, PyZemb.ConfidenceMap, PyZemb.CorrespondMap]

_VALUE_POINTER_OFFSET = sys.getsizeof(object())  # the PyObject header: reference count and type
_checked = False


def _value_words(obj: object) -> ctypes.Array[ctypes.c_uint32]:
    address = ctypes.c_void_p.from_address(id(obj) + _VALUE_POINTER_OFFSET).value
    if address is None:
        raise RuntimeError("zemb_virtual found a PyZemb handle object without a value")
    return Words.from_address(address)


def _read_words(obj: object) -> Tuple[int, int]:
    value = _value_words(obj)
    return int(value[0]), int(value[1])


def _set_words(obj: object, handle_words: "ctypes.Array[ctypes.c_uint32] | Tuple[int, int]") -> None:
    _value_words(obj)[:] = list(handle_words)


def _layout_checked() -> None:
    global _checked
    if _checked:
        return
    blank = PyZemb.Image()
    made = PyZemb.ImageCreate(PyZemb.Mono8, PyZemb.Size(3, 2))
    try:
        words = _read_words(made)
        copy = PyZemb.Image()
        _set_words(copy, words)
        sound = (_read_words(blank) == (0, 0) and words != (0, 0) and copy.IsValid()
                 and (copy.GetSize().width, copy.GetSize().height) == (3, 2))
    finally:
        PyZemb.ImageDestroy(made)
    if not sound:
        raise RuntimeError("zemb_virtual cannot read handles of this PyZemb build")
    _checked = True


def words(obj: AnyHandle) -> Tuple[int, int]:
    """The handle words of a PyZemb handle object."""
    _layout_checked()
    return _read_words(obj)


def wrap(kind: Type[Handle], handle_words: ctypes.Array[ctypes.c_uint32]) -> Handle:
    """A new PyZemb object of `kind` naming the resource of `handle_words`."""
    _layout_checked()
    obj = kind()
    _set_words(obj, handle_words)
    return obj


def as_words(obj: AnyHandle) -> ctypes.Array[ctypes.c_uint32]:
    """The words of a PyZemb handle as the C array virtual.h takes."""
    return Words(*words(obj))
