"""Fixtures of the X2 suites: the built-in X2 Pro (no extra camera) or the example catalogue's X2 Pro
(with an extra colour camera), opened as an X2 with its cover open; the ground truth of the world."""
import ctypes

import numpy as np
import pytest

import native
from camera_fixtures import X2_PRO, restore
from conftest import LIBRARY, ROOT
from zemb_virtual import cameras as hardware

EXAMPLE_CATALOGUE = ROOT / "examples" / "devices.json"
EXAMPLE_X2 = "ZX2P2204C118"

_lib = ctypes.CDLL(str(LIBRARY))
_lib.zemb_virtual_load_catalogue.argtypes = [ctypes.c_char_p]
_Handle = ctypes.c_uint32 * 2
_lib.zemb_virtual_render.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_int,
                                     ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]


def load_catalogue(path):
    """The catalogue at `path`, or the built-in one (None), while the system is down."""
    assert _lib.zemb_virtual_load_catalogue(None if path is None else str(path).encode()) == 0


def open_x2(zemb, serial):
    """An open X2 on the device with this serial number, its cover open and its heat gone."""
    restore(serial)
    cam = zemb.X2.Create(zemb.SystemFindDevice(serial))
    assert cam.Open(), zemb.GetLastErrorMessage()
    assert cam.OpenProtectiveCoverAsync()
    hardware.advance_clock(5.0)
    assert cam.GetProtectiveCoverStatus()[1] == zemb.ProtectiveCoverStatus.ProtectiveCoverStatus_Open
    return cam


@pytest.fixture
def x2(system):
    """An open X2 on the built-in X2 Pro; destroyed afterwards."""
    cam = open_x2(system, X2_PRO)
    yield cam
    system.X2.Destroy(cam)
    restore(X2_PRO)


@pytest.fixture
def example_x2(zemb):
    """An open X2 on the example catalogue's X2 Pro, which has an extra camera."""
    load_catalogue(EXAMPLE_CATALOGUE)
    assert zemb.SystemInit()
    cam = open_x2(zemb, EXAMPLE_X2)
    yield cam
    zemb.X2.Destroy(cam)
    restore(EXAMPLE_X2)
    zemb.SystemShutdown()
    load_catalogue(None)


@pytest.fixture
def noiseless():
    """Every noise of the world switched off for one test, and the light bounced between surfaces: the
    points are then the geometry's, which the truth gives."""
    assert _lib.zemb_virtual_set_noise(0) == 0 and _lib.zemb_virtual_set_bounce(0) == 0
    yield
    assert _lib.zemb_virtual_set_noise(1) == 0 and _lib.zemb_virtual_set_bounce(1) == 0


def true_points(serial, cid):
    """The noise-free points one camera of the device sees lit by its projector, at its catalogue pose
    (h, w, 3; NaN where nothing is measured), from the world's own renderer."""
    points = _Handle()
    assert _lib.zemb_virtual_render(serial.encode(), int(cid), None, 0, None, points, None, None) == 0
    handle = native.Handle(points[0], points[1])
    copy = np.array(native.point_map_values(handle)[0])
    native.point_map_destroy(handle, True)
    return copy


def measured(points):
    return np.isfinite(points[..., 2])
