"""The viewer's page: a viser server whose side panel holds the devices, capture, views, options, tools,
virtual-device and recording controls, and whose 3-D scene shows the last frame's point cloud."""
from __future__ import annotations

import contextlib
import io
import itertools
import socket
import threading
import time
from typing import Any, Dict, Optional, Tuple

import numpy as np
import viser

import zemb

from . import gate, ground_truth
from .background import LatestOnly
from .cloud import POINT_BUDGET
from .fields import number
from .folder import WorkingFolder
from .options_panel import OptionsPanel
from .patterns_panel import PatternsPanel
from .pictures_panel import PicturesPanel
from .recordings_panel import RecordingsPanel
from .session import CaptureLoop, Session, error_text, reporting_failures
from .tools_panel import ToolsPanel
from .view_panel import ViewPanel
from .virtual_panel import VirtualPanel, virtual_library

# The most of one processor the pictures and the truth map take over a continuous run (a frame's take
# 0.1 to 0.2 s of processor time: about one frame's in a second or two is shown).
PICTURES_SHARE = 0.1
# A continuous run sends the page the newest cloud, with the status lines, this often at most (seconds;
# the page's "Cloud every (s)"). A page drawing in software redraws for a moment after each change (a
# quarter of a second of frames, each a tenth of a second of processor time for 40,000 points), and every
# change of its text is painted and composed again: on a computer of two cores, all of it is taken from
# the captures (a cloud a second took about a tenth of the captures' rate more than one in two seconds).
CLOUD_SPACING = 2.0
CLOUD_SPACINGS = (0.25, 10.0)


class Viewer:
    def __init__(self, door: gate.Door, listener: socket.socket, folder: WorkingFolder,
                 points_at_most: int = POINT_BUDGET) -> None:
        """Serves the page on `listener` (bound to the door's port), behind `door`; files stay in `folder`."""
        # viser prints its own table of addresses, without the key: the command line prints the one to open.
        with gate.serving_through(door, listener), contextlib.redirect_stdout(io.StringIO()):
            self.server = viser.ViserServer(host=gate.LOOPBACK, port=door.port, label="PyZemb viewer", verbose=False)
        self.server.gui.configure_theme(control_width="large", dark_mode=False, show_logo=False)
        self.server.scene.set_up_direction("-y")  # the camera frame: y points down in the image
        self.folder = folder
        self.session = Session()
        self.frame: Optional[zemb.Frame] = None
        self._truth_of: Optional[Tuple[str, np.ndarray]] = None
        self._frame_lock = threading.Lock()
        self._redraw_lock = threading.Lock()
        self._redraws_asked = 0
        # Frames are numbered as they come (captured or opened): the page tells a new frame from the last
        # by it, and the cloud and pictures on show say whose they are.
        self._numbers = itertools.count(1)
        self._shown = 0
        # The capture thread only captures: the newest frame's cloud goes to the page from one thread, its
        # pictures and truth map are made in another, at a lower priority and a bounded share of a
        # processor (they are several times the cloud's work, and a capture uses both cores of a
        # two-core computer).
        self._publisher = LatestOnly("zemb-viewer-cloud", self._not_shown, niceness=0)
        self._painter = LatestOnly("zemb-viewer-pictures", self._failed, share=PICTURES_SHARE)
        self._run_started = 0.0
        self._run_captures = 0
        self._run_spacing = 0.0  # seconds between the clouds of the run under way (or the last)
        self._run_failed = False  # whether its capture failed (or a frame of it could not be shown)
        self._newest: Optional[Tuple[zemb.Frame, str, Optional[Tuple[str, np.ndarray]], int]] = None
        gui = self.server.gui
        self.status = gui.add_markdown("Status: ready", order=0)
        gui.add_markdown(f"Working folder: `{folder.root}` (files are read and written only inside it)", order=0.5)
        self._devices_folder(order=1)
        self._capture_folder(order=2)
        self.view = ViewPanel(self.server, points_at_most, lambda: self._guarded(self._redraw_cloud), self.report,
                              order=3)
        self.pictures = PicturesPanel(self.server, order=4)
        self.patterns = PatternsPanel(self.server, self.session, self.report, order=4.5)
        self.options = OptionsPanel(self.server, self.session, folder, self.report, order=5)
        self.tools = ToolsPanel(self.server, lambda: self.frame, self._republish, self.report, order=6)
        self.virtual = (VirtualPanel(self.server, self.session, folder, self.report, self._republish, order=7)
                        if virtual_library() is not None else None)
        self.recordings = RecordingsPanel(self.server, folder, lambda: self.frame, self._show_recorded, self.report,
                                          order=8)
        self.loop = CaptureLoop(self.session, self.options.values, self._captured, self._capture_failed, self._busy)
        self.server.on_client_connect(lambda client: self.view.aim(client))

    # Messages --------------------------------------------------------------------------------------------

    def report(self, message: str, error: bool = False, notify: bool = True) -> None:
        """Shows `message` in the status line; an error also as a notification on every open page (unless
        `notify` is False: a value refused while it is being typed)."""
        self.status.content = f"Status: **Error** {message}" if error else f"Status: {message}"
        if error and notify:
            for client in self.server.get_clients().values():
                client.add_notification("Error", message, color="red", auto_close_seconds=12.0)

    def _guarded(self, work: Any) -> Any:
        return reporting_failures(self.report, work)

    # Devices -------------------------------------------------------------------------------------------

    def _devices_folder(self, order: float) -> None:
        gui = self.server.gui
        with gui.add_folder("Devices", order=order):
            # Any: viser's handle types declare `value` read-only although it is assigned
            self._device_choice: Any = gui.add_dropdown("Device", ["(none)"])
            self._device_info = gui.add_markdown("")
            actions = gui.add_button_group("Device actions", ("Open as X1", "Open as X2", "Close", "Refresh"))
            actions.on_click(lambda event: self._guarded(lambda: self._device_action(event.target.value)))
            self._device_choice.on_update(lambda _: self._show_device())
        self._labels: Dict[str, str] = {}
        self._information: Dict[str, Dict[str, Any]] = {}
        self._guarded(self._refresh)

    def _refresh(self) -> None:
        found = self.session.refresh()
        self._information = {info["serial"]: info for info in found}
        self._labels = {f"{info['name']} ({info['serial']})": info["serial"] for info in found}
        self._device_choice.options = list(self._labels) or ["(none)"]
        self._device_choice.value = next(iter(self._labels), "(none)")
        self._show_device()
        self.report(f"{len(found)} device(s) found")

    def _show_device(self) -> None:
        info = self._information.get(self._labels.get(self._device_choice.value, ""))
        if info is None:
            self._device_info.content = "No device."
            return
        opened = (f"\n\n**Opened as {self.session.kind}**" if self.session.serial == info["serial"] else "")
        self._device_info.content = "\n".join(f"- {key}: {value}" for key, value in info.items()) + opened

    def _device_action(self, action: str) -> None:
        if action == "Refresh":
            self._refresh()
            return
        self.loop.stop()
        self.loop.join()
        if action == "Close":
            self.session.close()
            self.report("camera closed")
        else:
            serial = self._labels.get(self._device_choice.value)
            if serial is None:
                raise LookupError("no device chosen")
            kind = action[-2:]
            self.report(f"opening {serial} as {kind}...")
            try:
                self.session.open(serial, kind)
            finally:
                self.options.rebuild()
                self._show_device()
            self.view.aim_next = True
            self.report(f"{self.session.info.name} ({serial}) open as {kind}: press Capture")
        if self.virtual is not None:
            self.virtual.show_heat()

    # Capture -------------------------------------------------------------------------------------------

    def _capture_folder(self, order: float) -> None:
        gui = self.server.gui
        with gui.add_folder("Capture", order=order):
            self._capture_button = gui.add_button("Capture", icon=viser.Icon.CAMERA)
            self._continuous_button = gui.add_button("Continuous", icon=viser.Icon.PLAYER_PLAY)
            self._stop_button = gui.add_button("Stop", icon=viser.Icon.PLAYER_STOP, disabled=True)
            # Not animated: a page drawing in software paints a moving bar some sixty times a second, which
            # takes a good part of a processor from the captures it shows the progress of.
            self._progress = gui.add_progress_bar(100.0, animated=False, visible=False)
            self._capture_info = gui.add_markdown("No capture yet.")
            self._run_info = gui.add_markdown("")
            self._cloud_every = gui.add_number("Cloud every (s)", CLOUD_SPACING, min=CLOUD_SPACINGS[0],
                                               max=CLOUD_SPACINGS[1], step=0.25,
                                               hint="while capturing continuously, the seconds between the clouds "
                                                    "and lines sent to the page: a browser drawing in software "
                                                    "takes the time it draws from the captures")
        self._cloud_every.on_update(lambda _: self._guarded(self._set_cloud_spacing))
        self._capture_button.on_click(lambda _: self._start(False))
        self._continuous_button.on_click(lambda _: self._start(True))
        self._stop_button.on_click(lambda _: self.loop.stop())

    def _start(self, continuous: bool) -> None:
        if self.session.camera is None:
            self.report("no camera is open: open a device first", True)
            return
        if self.loop.running:
            self.report("a capture is already under way")
            return
        spacing = self._guarded(self._cloud_spacing) if continuous else 0.0
        if spacing is None:  # refused, and said
            return
        # Said before the start: a capture that fails at once reports after this, not before.
        self.report("capturing until Stop..." if continuous else "capturing...")
        self._run_started, self._run_captures, self._run_failed = time.monotonic(), 0, False
        self._run_spacing = self._publisher.spacing = spacing
        self._run_info.content = ""
        self.loop.start(continuous)

    def _cloud_spacing(self) -> float:
        return number(self._cloud_every.value, "Cloud every (s)", *CLOUD_SPACINGS)

    def _set_cloud_spacing(self) -> None:
        spacing = self._cloud_spacing()  # checked whenever it is typed
        if self.loop.running and self.loop.continuous:
            self._run_spacing = self._publisher.spacing = spacing

    def _busy(self, running: bool) -> None:
        newest, self._newest = self._newest, None
        if not running and newest is not None:
            # The run's last frame, drawn at once, with the budget of single captures, and said unless the
            # run ended with a failure, which the status line keeps.
            said = None if self._run_failed else False
            self._publisher.spacing = 0.0
            self._publisher.submit(lambda: self._publish(*newest, during_run=said))
        self._progress.visible = running
        self._capture_button.disabled = self._continuous_button.disabled = running
        self._stop_button.disabled = not running

    def _capture_failed(self, error: BaseException) -> None:
        self._run_failed = True
        self._failed(error)

    def _failed(self, error: BaseException) -> None:
        self.report(error_text(error), True)
        if self.virtual is not None:
            self.virtual.show_heat()

    def _not_shown(self, error: BaseException) -> None:
        """A frame that cannot be shown: said on the page, and a continuous run ends with it."""
        self._run_failed = True
        self.loop.stop()
        self._failed(error)

    def _captured(self, frame: zemb.Frame, seconds: float) -> None:
        """In the capture thread, which goes on to the next capture at once: the frame is handed to the
        cloud's thread (the newest waiting frame wins), which says it too. The device's pose is read now,
        while it is the pose of this capture."""
        serial = self.session.serial
        truth = (serial, ground_truth.device_pose(serial)) if self._truth_wanted() and serial else None
        shown = (frame, f"capture took {seconds * 1000:.0f} ms", truth, next(self._numbers))
        self._run_captures += 1
        during_run = self.loop.continuous
        if during_run:
            self._newest = shown
        self._publisher.submit(lambda: self._publish(*shown, during_run=during_run))

    def _say_captured(self, frame: zemb.Frame, during_run: bool) -> None:
        if self.loop.continuous:
            elapsed = time.monotonic() - self._run_started
            self._run_info.content = (f"Continuous: {self._run_captures} frames in {elapsed:.1f} s "
                                      f"({self._run_captures / max(elapsed, 1e-3):.1f} per second); the 3-D view "
                                      f"shows the newest cloud and this line every {self._run_spacing:g} s while "
                                      "capturing, the 2-D views the newest pictures as they are made")
        self.report(f"captured at {time.strftime('%H:%M:%S', time.localtime(frame.timestamp))}"
                    + (", capturing until Stop..." if during_run else ""))
        if self.virtual is not None:
            self.virtual.show_heat()

    # The 3-D view ----------------------------------------------------------------------------------------

    def _redraw_cloud(self) -> None:
        """Draws the frame's cloud again after a display setting changed, and nothing else (the pictures
        and the truth map stay as they are). A number typed into the page arrives once per keystroke, each
        a cloud of its own for the page to take in: of the redraws waiting for the frame, only the last
        asked for is done."""
        with self._redraw_lock:
            self._redraws_asked += 1
            asked = self._redraws_asked
        with self._frame_lock:
            if asked == self._redraws_asked and self.frame is not None:
                self.view.show(self.frame, self._shown, self.loop.running and self.loop.continuous)
                self.server.flush()

    # The 2-D views ---------------------------------------------------------------------------------------

    def _truth_wanted(self) -> bool:
        return self.virtual is not None and bool(self.virtual.truth.value)

    # Publishing ----------------------------------------------------------------------------------------

    def _publish(self, frame: zemb.Frame, note: str, truth: Optional[Tuple[str, np.ndarray]], number: int,
                 during_run: Optional[bool] = None) -> None:
        """Shows frame `number`: the point cloud now (what is waited for), the pictures and the truth map
        beside what comes next. `truth`: see PicturesPanel.show_truth. `during_run`: a frame of a continuous
        run under way (thinned to its budget) or the frame of a capture (said with it); None: a recorded
        frame. The page gets the cloud and the lines in one message, painted once."""
        with self._frame_lock, self.server.atomic():
            if self.frame is not None and self.frame.device.get("sn") != frame.device.get("sn"):
                self.view.aim_next = True  # another device's cloud: framed afresh
            self.frame, self._truth_of, self._shown = frame, truth, number
            self.view.show(frame, number, bool(during_run))
            self._capture_info.content = f"Frame {number}: {frame.kind}, {note}"
            if during_run is not None:
                self._say_captured(frame, during_run)
        self.server.flush()
        self._paint(frame, truth, number)

    def _paint(self, frame: zemb.Frame, truth: Optional[Tuple[str, np.ndarray]], number: int) -> None:
        def work() -> None:
            self.pictures.show(frame, number, self.tools.markers_of(frame))
            self.pictures.show_truth(frame, truth, number, self.virtual)
            with self.server.atomic():  # made one by one, painted on the page at once
                self.pictures.publish()

        self._painter.submit(work)

    def _republish(self) -> None:
        """The pictures and the truth map of the frame on show made again (markers on or off, a new scene)."""
        frame = self.frame
        if frame is not None:
            self._paint(frame, self._truth_of, self._shown)

    def _show_recorded(self, frame: zemb.Frame, note: str, opened: bool) -> None:
        if opened:
            self.view.aim_next = True
        self._publish(frame, note, None, next(self._numbers))

    # Ending ----------------------------------------------------------------------------------------------

    def close(self) -> None:
        """Stops capturing, closes the camera and the library, and stops serving. Waits for a capture under
        way: the caller bounds how long (the command line gives it a second)."""
        self.loop.stop()
        self._publisher.stop()
        self._painter.stop()
        self.loop.join()
        try:
            self.session.shutdown()
        finally:
            self.server.stop()

