"""The 3-D view folder: the frame's point cloud, its colouring, normals, point size and the most points
drawn (one number for single captures, a smaller one while capturing continuously), and the page's
camera framing the cloud."""
from __future__ import annotations

from typing import Any, Callable, Optional, Tuple

import numpy as np
import viser

import zemb

from .cloud import (CONTINUOUS_POINT_BUDGET, FEWEST_POINTS_AT_MOST, MOST_POINTS_AT_MOST, Cloud, framing, make_cloud,
                    normal_segments)
from .fields import number, whole_number
from .session import reporting_failures

POINT_SIZE_M = 0.0007
POINT_SIZE_MM = (0.1, 5.0)
COLOURINGS = ("image", "depth")
CONTINUOUS_LABEL = "Points at most, continuous"


class ViewPanel:
    def __init__(self, server: viser.ViserServer, points_at_most: int, redraw: Callable[[], None],
                 report: Callable[..., None], order: float) -> None:
        """`redraw()` draws the frame on show again (a display setting changed); `report(message, error,
        notify)` writes the status line."""
        self._server, self._redraw, self._report = server, redraw, report
        self._points_at_most = {False: points_at_most, True: min(points_at_most, CONTINUOUS_POINT_BUDGET)}
        self.aim_next = True  # the next cloud is framed (a new device or recording)
        self._view_of: Optional[np.ndarray] = None  # the points on show, framed when a view is aimed
        self._view: Optional[Tuple[np.ndarray, np.ndarray]] = None  # their framing: position, target
        gui = server.gui
        with gui.add_folder("3-D view", order=order):
            self._cloud_info = gui.add_markdown("No point cloud yet.")
            self._colour_by = gui.add_dropdown("Colour by", COLOURINGS, initial_value="image")
            self._normals = gui.add_checkbox("Normals", False, hint="the surface normals of a sample of points "
                                             "(the capture option calc_normal must be on)")
            self._point_size = gui.add_slider("Point size (mm)", *POINT_SIZE_MM, 0.1, POINT_SIZE_M * 1000)
            self._budgets = {
                False: gui.add_text("Points at most", str(self._points_at_most[False]),
                                    hint=f"a whole number from {FEWEST_POINTS_AT_MOST:,}: more measured points than "
                                         "this are thinned for display (a browser without a graphics card draws a "
                                         "million points slowly)"),
                True: gui.add_text(CONTINUOUS_LABEL, str(self._points_at_most[True]),
                                   hint="the same while capturing continuously: a browser drawing in software "
                                        "takes its time for each cloud from the captures; the last frame of a run "
                                        "is drawn with Points at most")}
            gui.add_button("Reset view").on_click(lambda _: self.reset_view())
        for control in (self._colour_by, self._normals):
            control.on_update(lambda _: redraw())
        for continuous, field in self._budgets.items():
            field.on_update(self._budget_typed(continuous))
        self._point_size.on_update(lambda _: reporting_failures(report, self._set_point_size))
        self._cloud_handle: Any = None
        # A second, two-point cloud that stays: the page links one shader program for point clouds and
        # frees it when the last material using it goes. Each new cloud gets a new material, and without
        # this one the program went with the old material and was linked again for every cloud.
        self._keeper: Any = None

    def _point_size_m(self) -> float:
        return number(self._point_size.value, "Point size (mm)", *POINT_SIZE_MM) / 1000

    def _set_point_size(self) -> None:
        if self._cloud_handle is not None:
            self._cloud_handle.point_size = self._point_size_m()

    def _budget_typed(self, continuous: bool) -> Callable[[Any], None]:
        """What a keystroke in a Points at most field does (not a value the viewer set itself)."""
        def typed(event: Any) -> None:
            if event.client is not None:
                self._set_budget(continuous)

        return typed

    def _set_budget(self, continuous: bool) -> None:
        """A number typed into a Points at most field: the cloud drawn again when it is one, else the status
        says why not (no notification: a number being typed is refused at each keystroke until it is whole)."""
        label = CONTINUOUS_LABEL if continuous else "Points at most"
        try:
            self._points_at_most[continuous] = whole_number(self._budgets[continuous].value, label,
                                                            FEWEST_POINTS_AT_MOST, MOST_POINTS_AT_MOST)
        except ValueError as refused:
            self._report(f"{refused}; the cloud keeps {self._points_at_most[continuous]:,}", True, notify=False)
            return
        self._redraw()

    def show(self, frame: zemb.Frame, number: int, continuous: bool) -> None:
        """Frame `number`'s cloud, thinned to the budget of a continuous run or of single captures."""
        colour_by = self._colour_by.value if self._colour_by.value in COLOURINGS else COLOURINGS[0]
        cloud = make_cloud(frame.points, frame.image, colour_by, self._points_at_most[continuous])
        self._draw(cloud)
        during = (f", at most {self._points_at_most[True]:,} while capturing continuously ({CONTINUOUS_LABEL})"
                  if continuous and cloud.step > 1 else "")
        self._cloud_info.content = (f"Frame {number}'s cloud, {cloud.caption}{during}; depth "
                                    f"{cloud.depth_span[0]:.0f} to {cloud.depth_span[1]:.0f} mm")
        if self._normals.value and frame.normals is not None:
            segments = normal_segments(frame.points, frame.normals)
            self._server.scene.add_line_segments("/frame/normals", segments, (255, 0, 255), thickness=1.5,
                                                 thickness_units="screen")
        else:
            self._server.scene.remove_by_name("/frame/normals")
        if len(cloud.points):
            self._view_of, self._view = cloud.points, None
            if self.aim_next:
                self.aim_next = False
                self.reset_view()

    def _draw(self, cloud: Cloud) -> None:
        """The cloud sent to the page: its buffers replaced in one update of the same scene node."""
        size = self._point_size_m()
        if self._cloud_handle is None:
            self._cloud_handle = self._server.scene.add_point_cloud(
                "/frame/points", cloud.points, cloud.colours, point_size=size, point_shape="square",
                precision="float32", point_shading="flat")
        else:
            with self._server.atomic():
                self._cloud_handle.points = cloud.points
                self._cloud_handle.colors = cloud.colours
        if len(cloud.points):
            # Made once and moved onto a point of each cloud: in view, so that the page draws it (a material
            # counts only once drawn), and among the cloud's points it does not show.
            if self._keeper is None:
                self._keeper = self._server.scene.add_point_cloud(
                    "/keeper", np.zeros((2, 3), np.float32), np.repeat(cloud.colours[:1], 2, axis=0),
                    point_size=size, point_shape="square", precision="float32", point_shading="flat")
            self._keeper.position = tuple(float(v) for v in cloud.points[0])

    def aim(self, client: viser.ClientHandle) -> None:
        """Frames the cloud on show from above and to the right of the device's camera."""
        points = self._view_of
        if points is None:
            return
        if self._view is None:  # framed when first asked for, not for every cloud of a continuous run
            self._view = framing(points)
        position, target = self._view
        client.camera.up_direction = (0.0, -1.0, 0.0)
        x, y, z = (float(v) for v in position)
        client.camera.position = (x, y, z)
        x, y, z = (float(v) for v in target)
        client.camera.look_at = (x, y, z)

    def reset_view(self) -> None:
        for client in self._server.get_clients().values():
            self.aim(client)
