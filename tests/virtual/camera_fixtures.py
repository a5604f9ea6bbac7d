"""Cameras of the built-in catalogue for the virtual suite, with the devices' hardware state (faults,
heat, cover, clock) put back after each test: that state belongs to the device and outlives cameras."""
import pytest

from zemb_virtual import cameras as hardware

X1_MINI = "ZX1M2103A017"  # USB, colour, no cover, 1280 x 1024
X2_PRO = "ZX2P2011B042"   # GigE, mono, cover, 2048 x 1536, usable as an X1 on either camera

ERROR_NOT_FOUND, ERROR_NOT_SUPPORTED, ERROR_INVALID_HANDLE, ERROR_INVALID_ARGUMENT = -5, -6, -3, -4
ERROR_FILE, ERROR_BAD_FORMAT, ERROR_NOT_OPEN, ERROR_BUSY = -8, -9, -10, -11
ERROR_DISCONNECTED, ERROR_OVERHEATED, ERROR_CAPTURE_FAILED = -12, -13, -14


def restore(serial):
    hardware.replug(serial)
    hardware.fail_captures(serial, 0)
    hardware.add_heat(serial, -1000)
    hardware.set_real_timing(False)


def open_camera(zemb, serial, camid=None):
    device = zemb.SystemFindDevice(serial)
    camera = zemb.X1.Create(device) if camid is None else zemb.X1.Create(device, camid)
    assert camera.Open() is True, zemb.GetLastErrorMessage()
    return camera


@pytest.fixture
def devices(system):
    """The library up, both devices' hardware as new afterwards (cameras go with the shutdown)."""
    yield system
    for serial in (X1_MINI, X2_PRO):
        restore(serial)


@pytest.fixture
def mini(devices):
    """An open X1 on the X1 Mini."""
    return open_camera(devices, X1_MINI)


@pytest.fixture
def pro(devices):
    """An open X1 on the X2 Pro's left camera, its cover open."""
    camera = open_camera(devices, X2_PRO)
    assert camera.OpenProtectiveCoverAsync() is True
    hardware.advance_clock(2)
    return camera


def last_error(zemb):
    return zemb.GetLastError(), zemb.GetLastErrorMessage()
