"""Faults, clock and timing of the virtual cameras (zemb/virtual/cameras.h), through ctypes over the
libZemb.so.1 that PyZemb loaded.

Devices are named by serial number. Every function raises ``VirtualError`` with the library's message
when the library refuses the call.
"""
import ctypes
import os

import PyZemb

_lib = ctypes.CDLL(os.path.join(os.path.dirname(PyZemb.__file__), "libZemb.so.1"))


class VirtualError(RuntimeError):
    """A refused call of the virtual interface: the library's error code and message."""

    def __init__(self, code, message):
        super().__init__(f"{message} (error {code})")
        self.code = code


def _function(name, *argtypes):
    function = getattr(_lib, name)
    function.restype = ctypes.c_int
    function.argtypes = list(argtypes)
    return function


def _checked(code):
    if code != 0:
        raise VirtualError(code, PyZemb.GetLastErrorMessage())


def _serial(serial_number):
    return serial_number.encode() if isinstance(serial_number, str) else serial_number


_set_connected = _function("zemb_virtual_set_connected", ctypes.c_char_p, ctypes.c_int)
_fail_captures = _function("zemb_virtual_fail_captures", ctypes.c_char_p, ctypes.c_int)
_add_heat = _function("zemb_virtual_add_heat", ctypes.c_char_p, ctypes.c_double)
_device_heat = _function("zemb_virtual_device_heat", ctypes.c_char_p, ctypes.POINTER(ctypes.c_double))
_device_pose = _function("zemb_virtual_device_pose", ctypes.c_char_p, ctypes.POINTER(ctypes.c_double))
_advance_clock = _function("zemb_virtual_advance_clock", ctypes.c_double)
_set_real_timing = _function("zemb_virtual_set_real_timing", ctypes.c_int)
_last_capture_seconds = _function("zemb_virtual_last_capture_seconds", ctypes.c_char_p, ctypes.POINTER(ctypes.c_double))


def unplug(serial_number):
    """Unplugs the device: its open cameras lose their connection."""
    _checked(_set_connected(_serial(serial_number), 0))


def replug(serial_number):
    """Plugs the device back in; its cameras must be opened again."""
    _checked(_set_connected(_serial(serial_number), 1))


def fail_captures(serial_number, count):
    """Makes the device's next `count` captures fail (0 clears the fault)."""
    _checked(_fail_captures(_serial(serial_number), count))


def add_heat(serial_number, celsius):
    """Warms the device by `celsius` degrees (negative values cool it, not below the room)."""
    _checked(_add_heat(_serial(serial_number), celsius))


def device_heat(serial_number):
    """The device's heat level: degrees above the room."""
    value = ctypes.c_double()
    _checked(_device_heat(_serial(serial_number), ctypes.byref(value)))
    return value.value


def device_pose(serial_number):
    """The device's pose in the world with its present thermal drift, as 4 rows of 4 floats."""
    values = (ctypes.c_double * 16)()
    _checked(_device_pose(_serial(serial_number), values))
    return [list(values[4 * r:4 * r + 4]) for r in range(4)]


def advance_clock(seconds):
    """Lets `seconds` pass on the devices' clock (cooling, cover movement) without waiting."""
    _checked(_advance_clock(seconds))


def set_real_timing(enabled):
    """With True, captures take as long as on real hardware; False (the default) only their computation."""
    _checked(_set_real_timing(1 if enabled else 0))


def last_capture_seconds(serial_number):
    """The seconds that the device's last capture would take on real hardware."""
    value = ctypes.c_double()
    _checked(_last_capture_seconds(_serial(serial_number), ctypes.byref(value)))
    return value.value
