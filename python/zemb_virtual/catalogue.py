"""Device catalogues: the devices the virtual library discovers."""
from __future__ import annotations

import ctypes
import os
from typing import Optional, Union

from ._library import check, function, text

_load = function("zemb_virtual_load_catalogue", ctypes.c_int, ctypes.c_char_p)


def load_catalogue(path: Optional[Union[str, os.PathLike[str]]] = None) -> None:
    """Replaces the device catalogue by the JSON file at `path` (format: examples/devices.json), or by the
    built-in one when `path` is None. Only while the system is down; a refused file loads nothing."""
    check(_load(text(path)))
