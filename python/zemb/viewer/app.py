"""The viewer's page: a viser server whose side panel holds the devices, capture, views, options, tools,
virtual-device and recording controls, and whose 3-D scene shows the last frame's point cloud."""
from __future__ import annotations

import threading
import time
from typing import Any, Dict, Optional

import numpy as np
import PyZemb
import viser

import zemb

from . import ground_truth, pictures
from .cloud import FEWEST_POINTS_AT_MOST, POINT_BUDGET, make_cloud, normal_segments
from .options_panel import OptionsPanel
from .recordings_panel import RecordingsPanel
from .session import CaptureLoop, Session, error_text, reporting_failures
from .tools import accuracy_figures, detect_markers, grid_of_scene
from .virtual_panel import VirtualPanel, virtual_library

BLANK = np.full((48, 64, 3), 235, np.uint8)
POINT_SIZE_M = 0.0007
# Where the page's camera starts, from the cloud's centre (camera frame: x right, y down, z ahead).
VIEW_OFFSET_M = np.array([0.16, -0.2, -0.3])
TAB_NAMES = ("Image", "Right image", "Depth", "Confidence", "Correspondence", "Truth error")


class Viewer:
    def __init__(self, port: int, host: str = "127.0.0.1", points_at_most: int = POINT_BUDGET) -> None:
        self.server = viser.ViserServer(host=host, port=port, label="PyZemb viewer", verbose=False)
        self.server.gui.configure_theme(control_width="large", dark_mode=False, show_logo=False)
        self.server.scene.set_up_direction("-y")  # the camera frame: y points down in the image
        self.session = Session()
        self.frame: Optional[zemb.Frame] = None
        self._frame_lock = threading.Lock()
        self._redraw_lock = threading.Lock()
        self._redraws_asked = 0
        self._points_at_most = points_at_most
        self._aim_views = True
        self._shown = 0  # frames shown so far: the page tells a new frame from the last by it
        gui = self.server.gui
        self.status = gui.add_markdown("Status: ready", order=0)
        self._devices_folder(order=1)
        self._capture_folder(order=2)
        self._view_folder(order=3)
        self._views_folder(order=4)
        self.options = OptionsPanel(self.server, self.session, self.report, order=5)
        self._tools_folder(order=6)
        self.virtual = (VirtualPanel(self.server, self.session, self.report, self._republish, order=7)
                        if virtual_library() is not None else None)
        self.recordings = RecordingsPanel(self.server, lambda: self.frame, self._show_recorded, self.report, order=8)
        self.loop = CaptureLoop(self.session, self.options.values, self._captured, self._failed, self._busy)
        self.server.on_client_connect(lambda client: self._aim(client))

    # Messages --------------------------------------------------------------------------------------------

    def report(self, message: str, error: bool = False) -> None:
        """Shows `message` in the status line; an error also as a notification on every open page."""
        self.status.content = f"Status: **Error** {message}" if error else f"Status: {message}"
        if error:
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
            self._aim_views = True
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
            self._progress = gui.add_progress_bar(100.0, animated=True, visible=False)
            self._capture_info = gui.add_markdown("No capture yet.")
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
        # Said before the start: a capture that fails at once reports after this, not before.
        self.report("capturing until Stop..." if continuous else "capturing...")
        self.loop.start(continuous)

    def _busy(self, running: bool) -> None:
        self._progress.visible = running
        self._capture_button.disabled = self._continuous_button.disabled = running
        self._stop_button.disabled = not running

    def _failed(self, error: BaseException) -> None:
        self.report(error_text(error), True)
        if self.virtual is not None:
            self.virtual.show_heat()

    def _captured(self, frame: zemb.Frame, seconds: float) -> None:
        self._publish(frame, f"capture took {seconds * 1000:.0f} ms")
        self.report(f"captured at {time.strftime('%H:%M:%S', time.localtime(frame.timestamp))}")
        if self.virtual is not None:
            self.virtual.show_heat()

    # The 3-D view ----------------------------------------------------------------------------------------

    def _view_folder(self, order: float) -> None:
        gui = self.server.gui
        with gui.add_folder("3-D view", order=order):
            self._cloud_info = gui.add_markdown("No point cloud yet.")
            self._colour_by = gui.add_dropdown("Colour by", ("image", "depth"), initial_value="image")
            self._normals = gui.add_checkbox("Normals", False, hint="the surface normals of a sample of points "
                                             "(the capture option calc_normal must be on)")
            self._point_size = gui.add_slider("Point size (mm)", 0.1, 5.0, 0.1, POINT_SIZE_M * 1000)
            self._budget = gui.add_number("Points at most", self._points_at_most, min=FEWEST_POINTS_AT_MOST,
                                          step=10_000, hint="more measured points than this are thinned for "
                                          "display (a browser without a graphics card draws a million points slowly)")
            gui.add_button("Reset view").on_click(lambda _: self._reset_view())
        for control in (self._colour_by, self._normals, self._budget):
            control.on_update(lambda _: self._guarded(self._redraw_cloud))
        self._point_size.on_update(lambda _: self._set_point_size())

    def _set_point_size(self) -> None:
        handle = getattr(self, "_cloud_handle", None)
        if handle is not None:
            handle.point_size = self._point_size.value / 1000

    def _show_cloud(self, frame: zemb.Frame) -> None:
        cloud = make_cloud(frame.points, frame.image, self._colour_by.value, int(self._budget.value))
        self._cloud_handle = self.server.scene.add_point_cloud(
            "/frame/points", cloud.points, cloud.colours, point_size=self._point_size.value / 1000,
            point_shape="square", precision="float32", point_shading="flat")
        self._cloud_info.content = (f"{cloud.caption}; depth {cloud.depth_span[0]:.0f} to "
                                    f"{cloud.depth_span[1]:.0f} mm")
        if self._normals.value and frame.normals is not None:
            segments = normal_segments(frame.points, frame.normals)
            self.server.scene.add_line_segments("/frame/normals", segments, (255, 0, 255), thickness=1.5,
                                                thickness_units="screen")
        else:
            self.server.scene.remove_by_name("/frame/normals")
        if self._aim_views and len(cloud.points):
            self._centre = cloud.points.mean(axis=0)
            self._aim_views = False
            for client in self.server.get_clients().values():
                self._aim(client)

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
                self._show_cloud(self.frame)

    def _aim(self, client: viser.ClientHandle) -> None:
        """Looks at the cloud from above and to the right of the device's camera, so that its relief shows."""
        centre = getattr(self, "_centre", None)
        if centre is None:
            return
        client.camera.up_direction = (0.0, -1.0, 0.0)
        x, y, z = (float(v) for v in centre + VIEW_OFFSET_M)
        client.camera.position = (x, y, z)
        x, y, z = (float(v) for v in centre)
        client.camera.look_at = (x, y, z)

    def _reset_view(self) -> None:
        for client in self.server.get_clients().values():
            self._aim(client)

    # The 2-D views ---------------------------------------------------------------------------------------

    def _views_folder(self, order: float) -> None:
        gui = self.server.gui
        with gui.add_folder("2-D views", order=order):
            tabs = gui.add_tab_group()
            self._pictures: Dict[str, Any] = {}
            self._captions: Dict[str, Any] = {}
            for name in TAB_NAMES:
                with tabs.add_tab(name):
                    self._captions[name] = gui.add_markdown("Nothing yet.")
                    self._pictures[name] = gui.add_image(BLANK, format="jpeg", jpeg_quality=90)

    def _picture(self, tab: str, picture: Optional[np.ndarray], caption: str) -> None:
        self._pictures[tab].image = BLANK if picture is None else picture
        self._captions[tab].content = caption

    def _show_pictures(self, frame: zemb.Frame) -> None:
        height, width = frame.depth.shape[:2]
        step = pictures.display_step(width)
        shrunk = f" (every {step}th pixel shown)" if step > 1 else ""
        image = pictures.as_rgb(frame.image)
        markers = self.markers_of(frame)
        if markers is not None:
            image = pictures.draw_markers(image, [(m.x, m.y, m.code) for m in markers])
        self._picture("Image", image[::step, ::step], f"{width} x {height}{shrunk}" + (
            f"; {len(markers)} markers" if markers is not None else ""))
        right = None if frame.image_right is None else pictures.as_rgb(frame.image_right)
        self._picture("Right image", None if right is None else right[::step, ::step],
                      "the X2's other camera" if right is not None else "Only an X2 has a second camera.")
        depth = np.asarray(frame.depth, dtype=np.float64)
        coloured, span = pictures.false_colour(depth, depth > 0)
        self._picture("Depth", pictures.with_scale_bar(coloured, span, "mm", step), "depth, black: not measured")
        confidence = np.asarray(frame.confidence, dtype=np.float64)
        coloured, span = pictures.false_colour(confidence, depth > 0, (0.0, 1.0))
        self._picture("Confidence", pictures.with_scale_bar(coloured, span, "", step),
                      "confidence of each measured point")
        if frame.correspondence is not None:
            match = np.asarray(frame.correspondence, dtype=np.float64)
            columns = np.arange(match.shape[1], dtype=np.float64)[None, :]
            disparity = match[..., 0] - columns
            coloured, span = pictures.false_colour(disparity, np.isfinite(disparity))
            self._picture("Correspondence", pictures.with_scale_bar(coloured, span, "px", step),
                          "column offset of each pixel in the partner camera (correspond2d on)")
        else:
            self._picture("Correspondence", None, "X2 captures with correspond2d on have a correspondence map.")

    # Truth, tools ------------------------------------------------------------------------------------------

    def _show_truth(self, frame: zemb.Frame, live: bool) -> None:
        if self.virtual is None or not self.virtual.truth.value or not live or self.session.serial is None:
            self._picture("Truth error", None, "Shown for captures of a virtual device, with "
                          "'Error against the truth' on.")
            return
        reference = PyZemb.CameraID_Right if frame.reference == "right" else PyZemb.CameraID_Left
        errors = ground_truth.frame_error(frame, self.session.serial, reference)
        values = errors.error
        high = errors.statistics.get("p95", 0.0) * 2 or 1.0
        coloured, span = pictures.false_colour(values, errors.compared, (0.0, high))
        step = pictures.display_step(values.shape[1])
        self._picture("Truth error", pictures.with_scale_bar(coloured, span, "mm", step),
                      ground_truth.describe(errors.statistics))

    def markers_of(self, frame: zemb.Frame) -> Any:
        if not self._markers.value:
            return None
        found = detect_markers(frame.image)
        self._marker_info.content = (f"{len(found)} markers: " + ", ".join(
            f"{m.code} at ({m.x:.1f}, {m.y:.1f})" for m in sorted(found, key=lambda m: m.code))) if found else \
            "no markers found"
        return found

    def _tools_folder(self, order: float) -> None:
        gui = self.server.gui
        columns, rows, spacing = grid_of_scene()
        with gui.add_folder("Tools", order=order, expand_by_default=False):
            self._markers = gui.add_checkbox("Coded markers", True, hint="detect coded circle markers in each "
                                             "image and draw them with their codes")
            self._markers.on_update(lambda _: self._republish())
            self._marker_info = gui.add_markdown("")
            gui.add_markdown("**Accuracy plate** (circle grid)")
            self._grid_columns = gui.add_number("Columns", columns, min=1, step=1)
            self._grid_rows = gui.add_number("Rows", rows, min=1, step=1)
            self._grid_spacing = gui.add_number("Spacing (mm)", spacing, min=0.1, step=0.1)
            gui.add_button("Test accuracy").on_click(lambda _: self._guarded(self._accuracy))
            self._accuracy_info = gui.add_markdown("")

    def _accuracy(self) -> None:
        frame = self.frame
        if frame is None:
            raise RuntimeError("nothing captured yet")
        figures = accuracy_figures(frame, int(self._grid_columns.value), int(self._grid_rows.value),
                                   float(self._grid_spacing.value))
        self._accuracy_info.content = figures
        self.report("accuracy test done")

    # Publishing ----------------------------------------------------------------------------------------

    def _publish(self, frame: zemb.Frame, note: str, live: bool = True) -> None:
        """Shows a frame: the point cloud first (what is waited for), then the pictures."""
        with self._frame_lock:
            self.frame, self._live = frame, live
            self._shown += 1
            self._capture_info.content = f"Frame {self._shown}: {frame.kind}, {note}"
            self._show_cloud(frame)
            self._show_pictures(frame)
            self._show_truth(frame, live)

    def _republish(self) -> None:
        frame = self.frame
        if frame is not None:
            self._guarded(lambda: self._publish(frame, "shown again", getattr(self, "_live", False)))

    def _show_recorded(self, frame: zemb.Frame, note: str) -> None:
        self._aim_views = self.frame is None
        self._publish(frame, note, live=False)

    # Ending ----------------------------------------------------------------------------------------------

    def close(self) -> None:
        self.loop.stop()
        self.loop.join(timeout=30)
        try:
            self.session.shutdown()
        finally:
            self.server.stop()
