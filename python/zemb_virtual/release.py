"""Freeing handles under PyZemb's view rule: a map made through virtual.h, or a render's four handles
together, is freed only while no NumPy array or memoryview shows it, as PyZemb's own destroys are.
PyZemb counts the views, so the check and the free are asked of it (its C entry
pyzemb_release_unviewed, reached through ctypes), which orders them with exports from other threads."""
from __future__ import annotations

import ctypes
from typing import Optional, Sequence, Tuple

import PyZemb

from . import handles
from ._library import ZembVirtualError, lib

_module = ctypes.CDLL(PyZemb.__file__)
_release_unviewed = _module.pyzemb_release_unviewed
_release_unviewed.restype = ctypes.c_int
_release_unviewed.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_uint8),
                              ctypes.POINTER(ctypes.c_uint32), ctypes.POINTER(ctypes.c_void_p), ctypes.c_char_p,
                              ctypes.c_size_t]

# The kinds PyZemb counts views by, as its C entry numbers them.
_KINDS = {PyZemb.Image: 1, PyZemb.PointMap: 2, PyZemb.DepthMap: 3, PyZemb.ConfidenceMap: 4,
          PyZemb.CorrespondMap: 5}

Member = Tuple[handles.AnyHandle, Optional[str]]


def release_unviewed(operation: str, what: str, members: Sequence[Member]) -> None:
    """Frees every (handle, release) of `members`, or none of them while one is viewed (BufferError,
    naming `operation` and `what`). `release` names the virtual.h function that frees a map; None for an
    image or point map, which are freed as ImageDestroy and PointMapDestroy do. A failing release raises
    ZembVirtualError after the others were freed."""
    count = len(members)
    kinds = (ctypes.c_uint8 * count)(*(_KINDS[type(handle)] for handle, _ in members))
    words = (ctypes.c_uint32 * (2 * count))(*(word for handle, _ in members for word in handles.words(handle)))
    releases = (ctypes.c_void_p * count)(*(None if release is None else ctypes.cast(lib[release], ctypes.c_void_p).value
                                           for _, release in members))
    message = ctypes.create_string_buffer(2048)
    status = _release_unviewed(operation.encode(), what.encode(), count, kinds, words, releases, message,
                               len(message))
    text = message.value.decode(errors="replace")
    if status == 1:
        raise BufferError(text)
    if status < 0:
        raise ZembVirtualError(status, text)
