"""Cameras opened for the length of a `with` block."""
from __future__ import annotations

import contextlib
import time
import weakref
from typing import Any, Iterator, Union

import PyZemb

from .errors import check
from .system import find_device

DeviceOrSerial = Union[PyZemb.Device, str]

# The device each camera opened here was made from, so that a capture can record the device's
# information: the camera interface itself has no way back to its device.
_devices: "weakref.WeakKeyDictionary[Any, PyZemb.DeviceInfo]" = weakref.WeakKeyDictionary()


def device_info_of(camera: Union[PyZemb.X1, PyZemb.X2]) -> PyZemb.DeviceInfo | None:
    """The information of the device `camera` was opened from by open_x1/open_x2, else None."""
    return _devices.get(camera)


def _device(device_or_serial: DeviceOrSerial) -> PyZemb.Device:
    if isinstance(device_or_serial, str):
        return find_device(device_or_serial)
    return device_or_serial


@contextlib.contextmanager
def open_x1(device_or_serial: DeviceOrSerial,
            camera_id: PyZemb.CameraID = PyZemb.CameraID.CameraID_0) -> Iterator[PyZemb.X1]:
    """`with zemb.open_x1(device or serial) as cam:` an X1 created on the device's camera `camera_id`,
    opened, its protective cover opened where the device has one; closed and destroyed at the
    end of the block, also after an exception, so the device is free to open again. While a view of its
    frame outlives the block, the end raises BufferError and leaves the camera open and valid."""
    device = _device(device_or_serial)
    info = check(device.GetDeviceInfo())
    camera = check(PyZemb.X1.Create(device, camera_id))
    with _opened(camera, PyZemb.X1.Destroy, info):
        yield camera


@contextlib.contextmanager
def open_x2(device_or_serial: DeviceOrSerial) -> Iterator[PyZemb.X2]:
    """As open_x1, for the device's two cameras as an X2."""
    device = _device(device_or_serial)
    info = check(device.GetDeviceInfo())
    camera = check(PyZemb.X2.Create(device))
    with _opened(camera, PyZemb.X2.Destroy, info):
        yield camera


# How long the end of a block waits for views of the camera's frame to end: a copy that another thread
# is making (numpy.array of a map) holds one for milliseconds.
VIEW_GRACE_SECONDS = 2.0


@contextlib.contextmanager
def _opened(camera: Any, destroy: Any, info: PyZemb.DeviceInfo) -> Iterator[None]:
    try:
        check(camera.Open())
        if info.support_protective_cover:
            check(camera.OpenProtectiveCover())
        _devices[camera] = info
        yield
    finally:
        _destroy_whole(camera, destroy)
        _devices.pop(camera, None)


def _destroy_whole(camera: Any, destroy: Any) -> None:
    """Closes and destroys the camera, or, while a view of its frame lives on, leaves it open and valid.
    Closing first means that another thread fetching the frame anew for each copy gets no more of it,
    so the copies under way end; the destroy, refused while they last, is tried again for
    VIEW_GRACE_SECONDS. A view that outlives that makes the end raise BufferError with the camera opened
    again, as it was."""
    camera.Close()
    deadline = time.monotonic() + VIEW_GRACE_SECONDS
    while True:
        try:
            destroy(camera)
            return
        except BufferError as refusal:
            if time.monotonic() < deadline:
                time.sleep(0.001)
                continue
            reopened = bool(camera.Open())
            state = ("The camera was left open and valid (nothing was closed or destroyed)" if reopened else
                     f"The camera is closed but not destroyed: opening it again failed "
                     f"({PyZemb.GetLastErrorMessage()})")
            raise BufferError(f"{refusal} {state}: end the views, then destroy it.") from refusal
