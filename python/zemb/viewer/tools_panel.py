"""The Tools folder: coded markers found in each image, and the accuracy test on the circle-grid plate."""
from __future__ import annotations

from typing import Any, Callable, List, Optional

import viser

import zemb

from .fields import number, whole_number
from .session import reporting_failures
from .tools import GRID_SIDE, GRID_SPACING_MM, accuracy_figures, detect_markers, grid_of_scene


class ToolsPanel:
    def __init__(self, server: viser.ViserServer, shown: Callable[[], Optional[zemb.Frame]],
                 republish: Callable[[], None], report: Callable[[str, bool], None], order: float) -> None:
        """`shown()` is the frame on show (None before any); `republish()` shows it again (markers turned on
        or off)."""
        self._shown, self._report = shown, report
        gui = server.gui
        columns, rows, spacing = grid_of_scene()
        with gui.add_folder("Tools", order=order, expand_by_default=False):
            self._markers = gui.add_checkbox("Coded markers", True, hint="detect coded circle markers in each "
                                             "image and draw them with their codes")
            self._markers.on_update(lambda _: republish())
            self._marker_info = gui.add_markdown("")
            gui.add_markdown("**Accuracy plate** (circle grid)")
            sides = f"a whole number from {GRID_SIDE[0]} to {GRID_SIDE[1]}"
            self._grid_columns = gui.add_text("Columns", str(columns), hint=sides)
            self._grid_rows = gui.add_text("Rows", str(rows), hint=sides)
            self._grid_spacing = gui.add_number("Spacing (mm)", spacing, min=GRID_SPACING_MM[0],
                                                max=GRID_SPACING_MM[1], step=0.1)
            gui.add_button("Test accuracy").on_click(lambda _: reporting_failures(report, self._accuracy))
            self._accuracy_info = gui.add_markdown("")

    def markers_of(self, frame: zemb.Frame) -> Optional[List[Any]]:
        """The markers found in the frame's image, also listed in the folder; None while markers are off."""
        if not self._markers.value:
            return None
        found = detect_markers(frame.image)
        self._marker_info.content = (f"{len(found)} markers: " + ", ".join(
            f"{m.code} at ({m.x:.1f}, {m.y:.1f})" for m in sorted(found, key=lambda m: m.code))) if found else \
            "no markers found"
        return found

    def _accuracy(self) -> None:
        frame = self._shown()
        if frame is None:
            raise RuntimeError("nothing captured yet")
        columns = whole_number(self._grid_columns.value, "Columns", *GRID_SIDE)
        rows = whole_number(self._grid_rows.value, "Rows", *GRID_SIDE)
        spacing = number(self._grid_spacing.value, "Spacing (mm)", *GRID_SPACING_MM)
        self._accuracy_info.content = accuracy_figures(frame, columns, rows, spacing)
        self._report("accuracy test done", False)
