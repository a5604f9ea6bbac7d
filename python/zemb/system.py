"""The library's life and its devices."""
from __future__ import annotations

from types import TracebackType
from typing import Optional, Type

import PyZemb

from .errors import check


class System:
    """`with zemb.System():` starts the library and shuts it down at the end of the block, also after an
    exception. A system that was already running when the block began is left running: the block did
    not start it, and shutting it down would pull the cameras from under whoever did."""

    def __init__(self) -> None:
        self._started = False

    def __enter__(self) -> "System":
        if not PyZemb.SystemIsInited():
            check(PyZemb.SystemInit())
            self._started = True
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        if self._started:
            self._started = False
            PyZemb.SystemShutdown()


def list_devices() -> list[PyZemb.Device]:
    """Every device the library finds (USB and GigE), in the library's order."""
    devices: list[PyZemb.Device] = check(PyZemb.SystemListDevices(PyZemb.SystemListDeviceTypeEnum.All))
    return devices


def find_device(serial: str) -> PyZemb.Device:
    """The device with this serial number; ZembError when there is none."""
    device: PyZemb.Device = check(PyZemb.SystemFindDevice(serial))
    return device
