"""Version and last error of the virtual library."""
import ctypes
import re
import threading

import pytest

from conftest import LIBRARY


@pytest.fixture
def x1_open():
    """X1::Open reached directly, beneath the binding layer, on the empty camera handle."""
    lib = ctypes.CDLL(str(LIBRARY))
    function = lib._ZN4Zemb2X14OpenEv
    function.restype = ctypes.c_bool
    handle = (ctypes.c_uint32 * 2)(0, 0)
    return lambda: function(ctypes.byref(handle))


def test_version_is_available_before_init(zemb):
    assert re.match(r"\d+\.\d+\.\d+", zemb.GetVersion())


def test_an_operation_on_no_camera_fails_cleanly_and_names_itself(zemb, x1_open):
    assert x1_open() is False
    assert zemb.GetLastError() < 0
    assert zemb.GetLastErrorMessage() == "X1::Open: invalid or destroyed X1 camera handle"


def test_last_error_is_per_thread(zemb, x1_open):
    x1_open()
    seen = {}
    thread = threading.Thread(target=lambda: seen.update(code=zemb.GetLastError(), msg=zemb.GetLastErrorMessage()))
    thread.start()
    thread.join()
    assert seen == {"code": 0, "msg": ""}
    assert zemb.GetLastError() < 0


def destroyed(kind, handle):
    kind.Destroy(handle)
    return handle


HANDLES = {
    "device": lambda z: z.SystemFindDevice(z.SystemListDevices(z.All)[1][0].GetDeviceInfo()[1].sn),
    "destroyed device": lambda z: destroyed(z.Device, z.SystemListDevices(z.All)[1][0]),
    "image": lambda z: z.ImageCreate(z.ImageTypeEnum.Mono8, z.Size(4, 3)),
    "destroyed image": lambda z: destroyed(z.Image, z.ImageCreate(z.ImageTypeEnum.Mono8, z.Size(4, 3))),
    "point map": lambda z: z.PointMapCreate(z.PointMapTypeEnum.PointsOnly, z.Size(4, 3)),
    "destroyed point map": lambda z: destroyed(z.PointMap, z.PointMapCreate(z.PointMapTypeEnum.PointsOnly,
                                                                             z.Size(4, 3))),
    "depth map": lambda z: z.DepthMap(),
    "confidence map": lambda z: z.ConfidenceMap(),
    "correspondence map": lambda z: z.CorrespondMap(),
}


@pytest.mark.parametrize("make", HANDLES.values(), ids=HANDLES.keys())
def test_is_valid_leaves_the_last_error_alone(system, make):
    """Check, then explain: a failed lookup stays readable after IsValid of any handle, live or not."""
    handle = make(system)
    assert system.SystemFindDevice("nope").IsValid() is False
    failure = (system.GetLastError(), system.GetLastErrorMessage())
    assert failure == (-5, 'SystemFindDevice: no device has serial number "nope"')
    for _ in range(2):
        handle.IsValid()
        assert (system.GetLastError(), system.GetLastErrorMessage()) == failure
