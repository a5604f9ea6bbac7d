"""The Recordings folder: the frame on show saved to a file, and a folder of saved frames opened and
stepped through."""
from __future__ import annotations

import pathlib
from typing import Any, Callable, List, Optional

import viser

import zemb

from .folder import Refused, WorkingFolder
from .session import reporting_failures


class RecordingsPanel:
    def __init__(self, server: viser.ViserServer, folder: WorkingFolder, shown: Callable[[], Optional[zemb.Frame]],
                 show: Callable[[zemb.Frame, str, bool], None], report: Callable[[str, bool], None],
                 order: float) -> None:
        """`shown()` is the frame on show (None before any); `show(frame, note, opened)` puts a recorded one
        on show (`opened`: the first of a recording just opened)."""
        self._folder, self._shown, self._show, self._report = folder, shown, show, report
        self._recording: List[pathlib.Path] = []
        gui = server.gui
        with gui.add_folder("Recordings", order=order, expand_by_default=False):
            self._save_path = gui.add_text("Save frame to", "out/frame.npz", hint="a name in the working folder")
            gui.add_button("Save frame").on_click(lambda _: self._do(self._save_frame))
            self._recording_path = gui.add_text("Recording folder", "out/recording",
                                                hint="a folder of saved frames in the working folder, as "
                                                     "`python -m zemb record` writes")
            gui.add_button("Open recording").on_click(lambda _: self._do(self._open_recording))
            self._step: Any = gui.add_slider("Frame", 0, 1, 1, 0, disabled=True)  # bounds set on opening
            steps = gui.add_button_group("Step", ("Previous", "Next"))
            steps.on_click(lambda event: self._do(lambda: self._step_by(-1 if event.target.value == "Previous" else 1)))
            # Moved on the page; the viewer's own moves (stepping, opening) show their frame themselves.
            self._step.on_update(lambda event: self._do(lambda: self._show_recorded(False))
                                 if event.client is not None else None)

    def _do(self, work: Callable[[], None]) -> None:
        reporting_failures(self._report, work)

    def _save_frame(self) -> None:
        frame = self._shown()
        if frame is None:
            raise RuntimeError("nothing captured yet")
        path = self._folder.write_frame(self._save_path.value, frame.save)
        self._report(f"frame saved to {self._folder.shown(path)}", False)

    def _open_recording(self) -> None:
        files = self._folder.frames_in(self._recording_path.value)
        self._recording = files
        self._step.max = max(len(files) - 1, 1)
        self._step.disabled = len(files) < 2
        self._step.value = 0
        self._show_recorded(True)

    def _step_by(self, delta: int) -> None:
        if not self._recording:
            raise RuntimeError("open a recording first")
        self._step.value = int(min(max(self._step.value + delta, 0), len(self._recording) - 1))
        self._show_recorded(False)

    def _show_recorded(self, opened: bool) -> None:
        if not self._recording:
            return
        index = int(min(max(self._step.value, 0), len(self._recording) - 1))
        path = self._recording[index]
        try:
            frame = zemb.Frame.load(path)
        except (OSError, ValueError) as error:
            raise Refused(self._folder.quiet(str(error), path)) from None
        name = self._folder.shown(path)
        self._show(frame, f"recorded frame {index + 1} of {len(self._recording)}: {name}", opened)
        self._report(f"showing {name}", False)
