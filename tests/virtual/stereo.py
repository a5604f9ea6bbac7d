"""Fixtures of the X2 suites: the built-in X2 Pro (no extra camera) or the example catalogue's X2 Pro
(with an extra colour camera), opened as an X2 with its cover open."""
import ctypes
import pathlib

import pytest

from conftest import MODULE_DIR, ROOT

EXAMPLE_CATALOGUE = ROOT / "examples" / "devices.json"
BUILTIN_X2 = "ZX2P2011B042"
EXAMPLE_X2 = "ZX2P2204C118"

virtual = ctypes.CDLL(str(MODULE_DIR / "libZemb.so.1"))
virtual.zemb_virtual_load_catalogue.argtypes = [ctypes.c_char_p]
virtual.zemb_virtual_advance_clock.argtypes = [ctypes.c_double]


def load_catalogue(path):
    """The example catalogue (a path) or the built-in one (None), while the system is down."""
    assert virtual.zemb_virtual_load_catalogue(None if path is None else str(path).encode()) == 0


def open_x2(zemb, serial):
    """An open X2 on the device with this serial number, its cover open."""
    cam = zemb.X2.Create(zemb.SystemFindDevice(serial))
    assert cam.Open(), zemb.GetLastErrorMessage()
    assert cam.OpenProtectiveCoverAsync()
    assert virtual.zemb_virtual_advance_clock(5.0) == 0
    assert cam.GetProtectiveCoverStatus()[1] == zemb.ProtectiveCoverStatus.ProtectiveCoverStatus_Open
    return cam


@pytest.fixture
def x2(system):
    """An open X2 on the built-in X2 Pro; destroyed afterwards."""
    cam = open_x2(system, BUILTIN_X2)
    yield cam
    system.X2.Destroy(cam)


@pytest.fixture
def example_x2(zemb):
    """An open X2 on the example catalogue's X2 Pro, which has an extra camera."""
    load_catalogue(EXAMPLE_CATALOGUE)
    assert zemb.SystemInit()
    cam = open_x2(zemb, EXAMPLE_X2)
    yield cam
    zemb.X2.Destroy(cam)
    zemb.SystemShutdown()
    load_catalogue(None)


def last_error(zemb):
    return zemb.GetLastError(), zemb.GetLastErrorMessage()
