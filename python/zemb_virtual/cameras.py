"""Faults, clock and timing of the virtual cameras (zemb/virtual/cameras.h).

Devices are named by serial number. A refused call raises ZembVirtualError with the library's message.
"""
from __future__ import annotations

import ctypes
from typing import Any, Callable, List, Optional

from ._library import Pose, check, function, pose_argument, text

_c_int, _c_double, _c_text = ctypes.c_int, ctypes.c_double, ctypes.c_char_p
_double_out = ctypes.POINTER(ctypes.c_double)

_set_connected = function("zemb_virtual_set_connected", _c_int, _c_text, _c_int)
_fail_captures = function("zemb_virtual_fail_captures", _c_int, _c_text, _c_int)
_add_heat = function("zemb_virtual_add_heat", _c_int, _c_text, _c_double)
_device_heat = function("zemb_virtual_device_heat", _c_int, _c_text, _double_out)
_device_pose = function("zemb_virtual_device_pose", _c_int, _c_text, _double_out)
_set_device_pose = function("zemb_virtual_set_device_pose", _c_int, _c_text, ctypes.POINTER(ctypes.c_double))
_last_capture_time = function("zemb_virtual_last_capture_time", _c_int, _c_text, _double_out)
_advance_clock = function("zemb_virtual_advance_clock", _c_int, _c_double)
_set_real_timing = function("zemb_virtual_set_real_timing", _c_int, _c_int)
_last_capture_seconds = function("zemb_virtual_last_capture_seconds", _c_int, _c_text, _double_out)


def unplug(serial_number: str) -> None:
    """Unplugs the device: its open cameras lose their connection."""
    check(_set_connected(text(serial_number), 0))


def replug(serial_number: str) -> None:
    """Plugs the device back in; its cameras must be opened again."""
    check(_set_connected(text(serial_number), 1))


def fail_captures(serial_number: str, count: int) -> None:
    """Makes the device's next `count` captures fail (0 clears the fault)."""
    check(_fail_captures(text(serial_number), count))


def add_heat(serial_number: str, celsius: float) -> None:
    """Warms the device by `celsius` degrees (negative values cool it, not below the room)."""
    check(_add_heat(text(serial_number), celsius))


def _one_value(call: Callable[..., int], serial_number: str) -> float:
    value = ctypes.c_double()
    check(call(text(serial_number), ctypes.byref(value)))
    return float(value.value)


def device_heat(serial_number: str) -> float:
    """The device's heat level: degrees above the room."""
    return _one_value(_device_heat, serial_number)


def device_pose(serial_number: str) -> List[List[float]]:
    """The device's pose in the world with its present thermal drift, as 4 rows of 4 floats."""
    values = Pose()
    check(_device_pose(text(serial_number), values))
    return [list(values[4 * r:4 * r + 4]) for r in range(4)]


def set_device_pose(serial_number: str, pose: Optional[Any]) -> None:
    """Moves the device to `pose` (4 x 4, device frame to world, as device_pose reports it but without the
    drift, which stays on top) from its next capture on, as a robot moves a camera; None puts it back
    where the catalogue puts it. ValueError for a pose that is not 4 x 4; ZembVirtualError for one that is
    not rigid."""
    check(_set_device_pose(text(serial_number), None if pose is None else pose_argument(pose)))


def last_capture_time(serial_number: str) -> float:
    """The device clock's reading (seconds) when the device's last capture ended; ZembVirtualError before
    its first capture."""
    return _one_value(_last_capture_time, serial_number)


def advance_clock(seconds: float) -> None:
    """Lets `seconds` pass on the devices' clock (cooling, cover movement) without waiting."""
    check(_advance_clock(seconds))


def set_real_timing(enabled: bool) -> None:
    """With True, captures take as long as on real hardware; False (the default) only their computation."""
    check(_set_real_timing(1 if enabled else 0))


def last_capture_seconds(serial_number: str) -> float:
    """The seconds that the device's last capture would take on real hardware."""
    return _one_value(_last_capture_seconds, serial_number)
