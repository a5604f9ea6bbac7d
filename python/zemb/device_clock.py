"""When a capture was taken on the device's own clock, where the camera library tells it.

The camera interface has no call for it. The virtual library answers through its own C function
(zemb_virtual_last_capture_time: its simulated device clock); another library, which has no such
function, gives None, and frames then carry the wall time alone."""
from __future__ import annotations

import ctypes
import functools
from typing import Any, Callable, Optional, Union

import PyZemb

from .cameras import device_info_of
from .library import library_path


@functools.lru_cache(maxsize=1)
def _last_capture_time() -> Optional[Callable[..., int]]:
    # The dynamic loader hands back the library PyZemb loaded; nothing new is opened.
    library = ctypes.CDLL(library_path())
    try:
        function: Any = library.zemb_virtual_last_capture_time
    except AttributeError:
        return None
    function.restype = ctypes.c_int
    function.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_double)]
    return function  # type: ignore[no-any-return]


def device_capture_time(camera: Union[PyZemb.X1, PyZemb.X2]) -> Optional[float]:
    """The device clock's reading (seconds) when `camera`'s device finished its last capture; None when
    the library does not tell it or the camera was not opened through open_x1/open_x2 (its device is
    then unknown)."""
    info = device_info_of(camera)
    query = _last_capture_time()
    if info is None or query is None:
        return None
    seconds = ctypes.c_double()
    if query(info.sn.encode(), ctypes.byref(seconds)) < 0:
        return None
    return float(seconds.value)
