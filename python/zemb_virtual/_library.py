"""The libZemb.so.1 that PyZemb loaded, reached through ctypes, and the calling conventions of virtual.h:
every function returns 0 or a negative error code that the library's last error explains."""
from __future__ import annotations

import ctypes
import pathlib
import os
from typing import Any, Callable, Optional, Tuple, Union

import numpy as np

import PyZemb
from zemb.library import library_path

LIBRARY_PATH = pathlib.Path(library_path())
# The very library PyZemb loaded (the dynamic loader returns the instance already loaded), so handles and
# settings are shared with PyZemb.
lib = ctypes.CDLL(str(LIBRARY_PATH))
if not hasattr(lib, "zemb_virtual_set_seed"):
    raise ImportError(f"zemb_virtual needs the virtual camera library, but PyZemb loaded {LIBRARY_PATH}, "
                      "another camera library (LD_LIBRARY_PATH names its folder). PyZemb and zemb work on it; "
                      "for zemb_virtual, run without that folder in LD_LIBRARY_PATH.", path=str(LIBRARY_PATH))


class ZembVirtualError(RuntimeError):
    """A virtual.h function failed; `code` is the library's negative error code."""

    def __init__(self, code: int, message: str) -> None:
        super().__init__(f"{message} (error {code})")
        self.code = code
        self.message = message


def integer_range(ctype: Any) -> Optional[Tuple[int, int]]:
    """The values a ctypes integer type holds; None for any other type."""
    code = getattr(ctype, "_type_", None)  # the struct-module letter of a simple ctypes type
    if not isinstance(code, str) or code not in "bBhHiIlLqQnN":
        return None
    bits = 8 * ctypes.sizeof(ctype)
    signed = ctype(-1).value < 0
    return (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)


def require_fits(what: str, value: Any, bounds: Tuple[int, int]) -> None:
    """Raises OverflowError for an integer `value` outside `bounds`."""
    low, high = bounds
    if isinstance(value, int) and not low <= value <= high:
        raise OverflowError(f"{what} is {value}, outside {low} to {high}")


def function(symbol: str, restype: Any, *argtypes: Any) -> Callable[..., Any]:
    """A library function with its C types declared. An integer argument outside its C type's range
    raises OverflowError, where ctypes would pass it cut to the type's width (2**64 + 5 as 5)."""
    f = lib[symbol]
    f.restype = restype
    f.argtypes = list(argtypes)
    ranges = [(i, bounds) for i, bounds in enumerate(map(integer_range, argtypes)) if bounds is not None]

    def checked(*args: Any) -> Any:
        for i, bounds in ranges:
            if i < len(args):
                require_fits(f"{symbol}: argument {i + 1}", args[i], bounds)
        return f(*args)

    return checked if ranges else f


def check(status: int) -> None:
    """Raises ZembVirtualError, with the library's message, for a negative status."""
    if status < 0:
        raise ZembVirtualError(status, PyZemb.GetLastErrorMessage())


TextArgument = Union[str, bytes, "os.PathLike[str]", None]


def text(value: TextArgument) -> bytes | None:
    """A str, bytes or path argument as the library's C text."""
    if value is None or isinstance(value, bytes):
        return value
    return str(value).encode()


Words = ctypes.c_uint32 * 2
Pose = ctypes.c_double * 16


def pose_argument(pose: Any) -> "ctypes.Array[ctypes.c_double]":
    """A 4 x 4 pose (NumPy array or nested lists) as the 16 row-major doubles virtual.h takes; ValueError
    for another shape or a value that is not finite."""
    matrix = np.asarray(pose, dtype=np.float64)
    if matrix.shape != (4, 4):
        raise ValueError(f"a pose is a 4 x 4 matrix, not an array of shape {matrix.shape}")
    if not np.isfinite(matrix).all():
        raise ValueError("a pose holds only finite numbers")
    return Pose(*matrix.ravel().tolist())
