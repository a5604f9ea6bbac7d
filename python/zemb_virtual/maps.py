"""Depth, confidence and correspondence maps made without a camera, so that map operations can be used
before any capture."""
from __future__ import annotations

import ctypes
from typing import Callable, Dict, Tuple, Type, TypeVar, Union

import PyZemb

from . import handles
from ._library import Words, check, function
from .release import release_unviewed

_words = ctypes.POINTER(ctypes.c_uint32)


MapHandle = TypeVar("MapHandle", PyZemb.DepthMap, PyZemb.ConfidenceMap, PyZemb.CorrespondMap)
# Each kind's create function and the name of the virtual.h function that releases it.
_Calls = Tuple[Callable[..., int], str]


def _pair(kind: str) -> _Calls:
    create = function(f"zemb_virtual_create_{kind}_map", ctypes.c_int, ctypes.c_int, ctypes.c_int, _words)
    return create, f"zemb_virtual_release_{kind}_map"


_KINDS: Dict[type, _Calls] = {PyZemb.DepthMap: _pair("depth"), PyZemb.ConfidenceMap: _pair("confidence"),
          PyZemb.CorrespondMap: _pair("correspond")}


def _create(kind: Type[MapHandle], width: int, height: int) -> MapHandle:
    out = Words()
    check(_KINDS[kind][0](width, height, out))
    return handles.wrap(kind, out)


def create_depth_map(width: int, height: int) -> PyZemb.DepthMap:
    """A width x height depth map holding 0 (nothing measured) everywhere."""
    return _create(PyZemb.DepthMap, width, height)


def create_confidence_map(width: int, height: int) -> PyZemb.ConfidenceMap:
    """A width x height confidence map holding 0 everywhere."""
    return _create(PyZemb.ConfidenceMap, width, height)


def create_correspond_map(width: int, height: int) -> PyZemb.CorrespondMap:
    """A width x height correspondence map holding NaN everywhere."""
    return _create(PyZemb.CorrespondMap, width, height)


AnyMap = Union[PyZemb.DepthMap, PyZemb.ConfidenceMap, PyZemb.CorrespondMap]


def releaser(map_: AnyMap) -> str:
    """The name of the virtual.h function that frees a map of this kind."""
    return _KINDS[type(map_)][1]


def release_map(map_: AnyMap) -> None:
    """Releases a map made here (or by truth.render); every copy of its handle is invalid afterwards.
    Raises BufferError and frees nothing while a NumPy array or memoryview of the map is alive."""
    release_unviewed("release_map", "this map", [(map_, releaser(map_))])
