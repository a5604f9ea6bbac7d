"""The 2-D views folder: the image with its markers, the second camera's image, depth, confidence,
correspondence and the error against the truth, each in a tab of its own."""
from __future__ import annotations

from typing import Any, Dict, List, Optional, Tuple

import numpy as np
import PyZemb
import viser

import zemb

from . import ground_truth, pictures
from .virtual_panel import VirtualPanel

BLANK = np.full((48, 64, 3), 235, np.uint8)
TAB_NAMES = ("Image", "Right image", "Depth", "Confidence", "Correspondence", "Truth error")


class PicturesPanel:
    def __init__(self, server: viser.ViserServer, order: float) -> None:
        self._truth = ground_truth.TruthCache()
        self._staged: Dict[str, Tuple[np.ndarray, str]] = {}
        gui = server.gui
        with gui.add_folder("2-D views", order=order):
            tabs = gui.add_tab_group()
            self._pictures: Dict[str, Any] = {}
            self._captions: Dict[str, Any] = {}
            for name in TAB_NAMES:
                with tabs.add_tab(name):
                    self._captions[name] = gui.add_markdown("Nothing yet.")
                    self._pictures[name] = gui.add_image(BLANK, format="jpeg", jpeg_quality=90)

    def _picture(self, tab: str, picture: Optional[np.ndarray], caption: str) -> None:
        """Kept for publish(): pictures made one after another reach the page together."""
        self._staged[tab] = (BLANK if picture is None else picture, caption)

    def publish(self) -> None:
        """Sends the pictures made since the last call."""
        staged, self._staged = self._staged, {}
        for tab, (picture, caption) in staged.items():
            self._pictures[tab].image = picture
            self._captions[tab].content = caption

    def show(self, frame: zemb.Frame, number: int, markers: Optional[List[Any]]) -> None:
        """The 2-D views of frame `number` (`markers` drawn on its image unless None): they follow its cloud,
        so the image's caption says which frame."""
        height, width = frame.depth.shape[:2]
        step = pictures.display_step(width)
        shrunk = f" (every {step}th pixel shown)" if step > 1 else ""
        image = pictures.as_rgb(frame.image)
        if markers is not None:
            image = pictures.draw_markers(image, [(m.x, m.y, m.code) for m in markers])
        self._picture("Image", image[::step, ::step], f"Frame {number}: {width} x {height}{shrunk}" + (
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

    def show_truth(self, frame: zemb.Frame, truth: Optional[Tuple[str, np.ndarray]], number: int,
                   virtual: Optional[VirtualPanel]) -> None:
        """The truth map of a live capture; `truth` is the capturing device's serial and its pose then."""
        if virtual is None or truth is None:
            self._picture("Truth error", None, "Shown for captures of a virtual device, with "
                          "'Error against the truth' on.")
            return
        serial, pose = truth
        reference = PyZemb.CameraID_Right if frame.reference == "right" else PyZemb.CameraID_Left
        true_points, true_normals = self._truth.surface(virtual.scene_version, serial, reference, pose)
        errors = ground_truth.error_against(np.asarray(frame.points, dtype=np.float64), true_points, true_normals)
        values = errors.error
        high = errors.statistics.get("p95", 0.0) * 2 or 1.0
        coloured, span = pictures.false_colour(values, errors.compared, (0.0, high))
        step = pictures.display_step(values.shape[1])
        self._picture("Truth error", pictures.with_scale_bar(coloured, span, "mm", step),
                      f"Frame {number} against the truth:\n\n" + ground_truth.describe(errors.statistics))
