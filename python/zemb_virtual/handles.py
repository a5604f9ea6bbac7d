"""PyZemb handle objects (Image, PointMap, DepthMap, ConfidenceMap, CorrespondMap) to and from the two
32-bit words (slot, generation) that virtual.h passes.

PyZemb offers no constructor from handle words, so the words are read and written in the handle value
that each PyZemb object owns: a pybind11 object of a class with the default holder keeps a pointer to
its value right after the Python object header. `_layout_checked` proves this on the running PyZemb
before the first use, against handles that PyZemb itself made, and refuses to go on otherwise."""
from __future__ import annotations

import ctypes
import sys
from typing import Tuple, TypeVar

import PyZemb

from ._library import Words

Handle = TypeVar("Handle", PyZemb.Image, PyZemb.PointMap, PyZemb.DepthMap, PyZemb.ConfidenceMap,
                 PyZemb.CorrespondMap)

_VALUE_POINTER_OFFSET = sys.getsizeof(object())  # the PyObject header: reference count and type
_checked = False


def _value_words(obj: object) -> ctypes.Array:
    address = ctypes.c_void_p.from_address(id(obj) + _VALUE_POINTER_OFFSET).value
    return Words.from_address(address)


def _layout_checked() -> None:
    global _checked
    if _checked:
        return
    blank = PyZemb.Image()
    made = PyZemb.ImageCreate(PyZemb.Mono8, PyZemb.Size(3, 2))
    try:
        words = tuple(_value_words(made))
        copy = PyZemb.Image()
        _value_words(copy)[:] = words
        sound = (tuple(_value_words(blank)) == (0, 0) and words != (0, 0) and copy.IsValid()
                 and (copy.GetSize().width, copy.GetSize().height) == (3, 2))
    finally:
        PyZemb.ImageDestroy(made)
    if not sound:
        raise RuntimeError("zemb_virtual cannot read handles of this PyZemb build")
    _checked = True


def words(obj: Handle) -> Tuple[int, int]:
    """The handle words of a PyZemb handle object."""
    _layout_checked()
    return tuple(_value_words(obj))  # type: ignore[return-value]


def wrap(kind: type, handle_words: ctypes.Array) -> Handle:
    """A new PyZemb object of `kind` naming the resource of `handle_words`."""
    _layout_checked()
    obj = kind()
    _value_words(obj)[:] = tuple(handle_words)
    return obj


def as_words(obj: Handle) -> ctypes.Array:
    """The words of a PyZemb handle as the C array virtual.h takes."""
    return Words(*words(obj))
