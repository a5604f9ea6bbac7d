"""Library failures as exceptions: ZembError and check()."""
from __future__ import annotations

from typing import Any, Optional, Protocol, TypeVar, Union, overload

import PyZemb

# The library's error codes by value. A code the table does not know (a newer library) is still
# reported, under a name made from its value.
ERROR_NAMES = {
    0: "Error_None",
    -1: "Error_NotImplemented",
    -2: "Error_NotInitialized",
    -3: "Error_InvalidHandle",
    -4: "Error_InvalidArgument",
    -5: "Error_NotFound",
    -6: "Error_NotSupported",
    -7: "Error_OutOfMemory",
    -8: "Error_File",
    -9: "Error_BadFormat",
    -10: "Error_NotOpen",
    -11: "Error_Busy",
    -12: "Error_Disconnected",
    -13: "Error_Overheated",
    -14: "Error_CaptureFailed",
    -15: "Error_NoData",
    -16: "Error_Internal",
}


INVALID_HANDLE = -3


def error_name(code: int) -> str:
    return ERROR_NAMES.get(code, f"Error_{code}")


class ZembError(Exception):
    """A failed library operation: `code` is the library's error code, `name` its name ("Error_NotOpen")
    and `message` the library's explanation ("X1::Capture: camera is not open")."""

    def __init__(self, code: int, message: str) -> None:
        self.code = code
        self.name = error_name(code)
        self.message = message
        super().__init__(f"{message} ({self.name})")

    @classmethod
    def last(cls) -> "ZembError":
        """The error the library holds now for this thread. Read it right after the failing call: the
        next library call, even a successful one, replaces it."""
        code = PyZemb.GetLastError()
        message = PyZemb.GetLastErrorMessage()
        return cls(code, message)


class Handle(Protocol):
    """Anything the library names by a handle: a Device, an X1, a PointMap."""

    def IsValid(self) -> bool: ...


HandleT = TypeVar("HandleT", bound=Handle)
First = TypeVar("First")
Second = TypeVar("Second")
Third = TypeVar("Third")
Status = Union[bool, int]


# The overloads keep the caller's types: check(cam.GetCameraResolution()) is a Size, not Any.
@overload
def check(result: bool) -> bool: ...
@overload
def check(result: int) -> int: ...
@overload
def check(result: tuple[Status, First]) -> First: ...
@overload
def check(result: tuple[Status, First, Second]) -> tuple[First, Second]: ...
@overload
def check(result: tuple[Status, First, Second, Third]) -> tuple[First, Second, Third]: ...
@overload
def check(result: HandleT) -> HandleT: ...
@overload
def check(result: None) -> None: ...
def check(result: Any) -> Any:
    """Returns `result`, or raises ZembError with the library's last error when it says failure.

    - a bool: False fails; True is returned;
    - a tuple whose first element is a bool flag or an int status (False or a negative status fails):
      the rest is returned, a single value unwrapped (`check(cam.GetCameraResolution())` is the Size);
    - an int status: a negative one fails;
    - a handle (an object with IsValid, such as Device, X1 or PointMap): an invalid one fails;
    - anything else (None from a call without result) is returned unchanged.
    """
    if isinstance(result, tuple) and result and isinstance(result[0], (bool, int)):
        _raise_if_failed(result[0])
        rest = result[1:]
        return rest[0] if len(rest) == 1 else rest
    if isinstance(result, (bool, int)):
        _raise_if_failed(result)
        return result
    if hasattr(result, "IsValid"):
        # The reason a call returned an invalid handle is read before IsValid, which replaces it.
        code, message = PyZemb.GetLastError(), PyZemb.GetLastErrorMessage()
        if not result.IsValid():
            kind = type(result).__name__
            if code == 0 or not _returns_handle(message.split(": ", 1)[0], kind):
                code, message = INVALID_HANDLE, (f"this {kind} is not valid: it names nothing the library holds "
                                                 "(destroyed, or not returned by a successful call)")
            raise ZembError(code, message)
        return result
    return result


def _returns_handle(operation: str, kind: str) -> bool:
    """Whether the library operation named `operation` ("X1::GetPointMap", "SystemFindDevice") returns a
    handle of `kind`: only then is the reason it left that of an invalid handle of that kind, and not
    of some other call since."""
    owner, _, name = operation.rpartition("::")
    if name in ("Create", "CreateFromFile", "Clone"):
        return owner == kind
    return name.startswith(("Get", "SystemFind")) and name.endswith(kind)


def _raise_if_failed(flag: int) -> None:
    failed = flag is False if isinstance(flag, bool) else flag < 0
    if not failed:
        return
    error = ZembError.last()
    if error.code == 0:
        # The library holds no reason: the call that failed left none, or another call since replaced it.
        code = 0 if isinstance(flag, bool) else int(flag)
        raise ZembError(code, f"the library call failed (it returned {flag!r}) but its last error holds no reason: "
                              "read it right after the failing call, before any other library call")
    raise error
