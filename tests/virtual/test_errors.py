"""Version and last error of the virtual library."""
import ctypes
import re
import threading

import pytest

from conftest import MODULE_DIR


@pytest.fixture
def x1_open():
    """X1::Open reached directly, beneath the binding layer, on the empty camera handle."""
    lib = ctypes.CDLL(str(MODULE_DIR / "libZemb.so.1"))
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
