"""The viewer's hold on the library: the system, the device list, at most one open camera, and the
captures made with it. No GUI here: the page calls these from its callbacks, in any thread; one lock
orders everything that touches the camera, so a close waits for a running capture."""
from __future__ import annotations

import contextlib
import threading
import time
from typing import Any, Callable, Dict, List, Optional

import PyZemb

import zemb

from . import options as capture_options


def device_information(info: Any) -> Dict[str, Any]:
    """A PyZemb.DeviceInfo as plain values for the page."""
    return {"name": info.name, "serial": info.sn, "port": f"{info.type.name} {info.port}",
            "factory date": info.factroydate, "board model": info.boardmodel,
            "working distance": f"{info.workingdist_near_mm} to {info.workingdist_far_mm} mm",
            "use as": " and ".join(use for use, ok in (("X1", info.support_x1), ("X2", info.support_x2)) if ok),
            "protective cover": "yes" if info.support_protective_cover else "no",
            "extra camera": "yes" if info.support_extra else "no"}


def error_text(error: BaseException) -> str:
    """A failure as the page shows it: the library's code and name first when it has them."""
    if isinstance(error, zemb.ZembError):
        return f"{error.name} ({error.code}): {error.message}"
    return f"{type(error).__name__}: {error}"


def reporting_failures(report: Callable[[str, bool], None], work: Callable[[], Any]) -> Any:
    """Runs `work()`; a failure goes to `report(message, True)` instead of up into the GUI's callback
    machinery, where it would leave the page silent. Returns what `work` returned, None after a failure."""
    try:
        return work()
    except Exception as error:
        report(error_text(error), True)
        return None


class Session:
    def __init__(self) -> None:
        self._lock = threading.RLock()
        self._system = contextlib.ExitStack()
        self._system.enter_context(zemb.System())
        self._camera_stack: Optional[contextlib.ExitStack] = None
        self.camera: Any = None
        self.kind: Optional[str] = None
        self.serial: Optional[str] = None
        self.info: Any = None
        self.limits: Optional[capture_options.Limits] = None
        self.devices: List[Any] = []
        self.refresh()

    # Devices ---------------------------------------------------------------------------------------------

    def refresh(self) -> List[Dict[str, Any]]:
        """Lists the devices again; returns their information."""
        with self._lock:
            self.devices = zemb.list_devices()
            return [device_information(zemb.check(device.GetDeviceInfo())) for device in self.devices]

    def open(self, serial: str, kind: str) -> None:
        """Opens the device `serial` as "X1" or "X2", closing the camera open before."""
        with self._lock:
            self.close()
            device = next((d for d in self.devices if zemb.check(d.GetDeviceInfo()).sn == serial), None)
            if device is None:
                raise LookupError(f"no device {serial} in the list; refresh it")
            info = zemb.check(device.GetDeviceInfo())
            stack = contextlib.ExitStack()
            try:
                opener = zemb.open_x1 if kind == "X1" else zemb.open_x2
                camera = stack.enter_context(opener(device))
                limits = capture_options.Limits.of_camera(camera, kind, info)
            except BaseException:
                stack.close()
                raise
            self._camera_stack, self.camera, self.kind, self.serial, self.info = stack, camera, kind, serial, info
            self.limits = limits

    def close(self) -> None:
        with self._lock:
            if self._camera_stack is not None:
                stack, self._camera_stack = self._camera_stack, None
                self.camera = self.kind = self.serial = self.info = self.limits = None
                stack.close()

    def shutdown(self) -> None:
        with self._lock:
            try:
                self.close()
            finally:
                self._system.close()

    # Capture ---------------------------------------------------------------------------------------------

    def require_camera(self) -> Any:
        if self.camera is None:
            raise RuntimeError("no camera is open: open a device first")
        return self.camera

    def check_region(self, values: Dict[str, Any]) -> List[str]:
        """The camera's own verdict on the region of `values` (all zero is the whole sensor)."""
        if capture_options.region_is_whole_sensor(values):
            return []
        camera = self.require_camera()
        if camera.CheckRoi(PyZemb.ROI(*values["roi"])):
            return []
        return [f"roi {values['roi']}: {PyZemb.GetLastErrorMessage()}"]

    def capture(self, values: Dict[str, Any]) -> "tuple[zemb.Frame, float]":
        """One capture with the options `values`, checked first; returns the frame and the seconds the
        capture took (the library's capture and the copies into the frame)."""
        with self._lock:
            camera = self.require_camera()
            assert self.kind is not None and self.limits is not None
            found = capture_options.problems(values, self.kind, self.limits) or self.check_region(values)
            if found:
                raise ValueError("options refused before capture: " + "; ".join(found))
            record = capture_options.to_record(values, self.kind)
            start = time.perf_counter()
            frame = zemb.capture(camera, record)
            return frame, time.perf_counter() - start

    def with_camera(self, work: Callable[[Any], Any]) -> Any:
        """Runs `work(camera)` with the camera to itself."""
        with self._lock:
            return work(self.require_camera())


class CaptureLoop:
    """Captures in a thread of its own, once or until stopped, handing each frame (or failure) on. At most
    one runs at a time; stop() asks a continuous run to end after the capture under way."""

    def __init__(self, session: Session, values: Callable[[], Dict[str, Any]],
                 on_frame: Callable[[Any, float], None], on_error: Callable[[BaseException], None],
                 on_state: Callable[[bool], None]) -> None:
        self._session, self._values = session, values
        self._on_frame, self._on_error, self._on_state = on_frame, on_error, on_state
        self._thread: Optional[threading.Thread] = None
        self._stop = threading.Event()
        self._guard = threading.Lock()
        self.continuous = False  # what the run under way (or the last) is

    @property
    def running(self) -> bool:
        return self._thread is not None and self._thread.is_alive()

    def start(self, continuous: bool) -> bool:
        """Starts a capture (or a continuous run); False when one is already running."""
        with self._guard:
            if self.running:
                return False
            self._stop.clear()
            self.continuous = continuous
            self._thread = threading.Thread(target=self._run, args=(continuous,), name="zemb-viewer-capture",
                                            daemon=True)
            self._on_state(True)
            self._thread.start()
            return True

    def stop(self) -> None:
        self._stop.set()

    def join(self, timeout: Optional[float] = None) -> None:
        thread = self._thread
        if thread is not None:
            thread.join(timeout)

    def _run(self, continuous: bool) -> None:
        try:
            while True:
                try:
                    frame, seconds = self._session.capture(self._values())
                except Exception as error:  # shown on the page; a continuous run ends with it
                    self._on_error(error)
                    return
                try:
                    self._on_frame(frame, seconds)
                except Exception as error:  # a frame that cannot be shown ends the run, said on the page
                    self._on_error(error)
                    return
                if not continuous or self._stop.is_set():
                    return
        finally:
            self._on_state(False)
