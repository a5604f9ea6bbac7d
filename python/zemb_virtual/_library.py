"""The libZemb.so.1 that PyZemb loaded, reached through ctypes, and the calling conventions of virtual.h:
every function returns 0 or a negative error code that the library's last error explains."""
from __future__ import annotations

import ctypes
import pathlib
import os
from typing import Any, Callable, Optional, Tuple, Union

import PyZemb

LIBRARY_PATH = pathlib.Path(PyZemb.__file__).resolve().parent / "libZemb.so.1"
# The very library PyZemb links against (the dynamic loader returns the instance already loaded), so
# handles and settings are shared with PyZemb.
lib = ctypes.CDLL(str(LIBRARY_PATH))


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
