"""The Recordings folder: the frame on show saved to a file, and a folder of saved frames opened and
stepped through."""
from __future__ import annotations

import pathlib
from typing import Any, Callable, List, Optional

import viser

import zemb

from .session import reporting_failures


class RecordingsPanel:
    def __init__(self, server: viser.ViserServer, shown: Callable[[], Optional[zemb.Frame]],
                 show: Callable[[zemb.Frame, str], None], report: Callable[[str, bool], None], order: float) -> None:
        """`shown()` is the frame on show (None before any); `show(frame, note)` puts a recorded one on show."""
        self._shown, self._show, self._report = shown, show, report
        self._recording: List[pathlib.Path] = []
        gui = server.gui
        with gui.add_folder("Recordings", order=order, expand_by_default=False):
            self._save_path = gui.add_text("Save frame to", "out/frame.npz")
            gui.add_button("Save frame").on_click(lambda _: self._do(self._save_frame))
            self._recording_path = gui.add_text("Recording folder", "out/recording",
                                                hint="a folder of saved frames, as `python -m zemb record` writes")
            gui.add_button("Open recording").on_click(lambda _: self._do(self._open_recording))
            self._step: Any = gui.add_slider("Frame", 0, 1, 1, 0, disabled=True)  # bounds set on opening
            steps = gui.add_button_group("Step", ("Previous", "Next"))
            steps.on_click(lambda event: self._do(lambda: self._step_by(-1 if event.target.value == "Previous" else 1)))
            self._step.on_update(lambda _: self._do(self._show_recorded))

    def _do(self, work: Callable[[], None]) -> None:
        reporting_failures(self._report, work)

    def _save_frame(self) -> None:
        frame = self._shown()
        if frame is None:
            raise RuntimeError("nothing captured yet")
        path = pathlib.Path(self._save_path.value)
        path.parent.mkdir(parents=True, exist_ok=True)
        frame.save(path)
        self._report(f"frame saved to {path}", False)

    def _open_recording(self) -> None:
        folder = pathlib.Path(self._recording_path.value)
        if not folder.is_dir():
            raise FileNotFoundError(f"{folder} is no folder")
        files = sorted(p for p in folder.glob("*.npz") if p.is_file())
        if not files:
            raise FileNotFoundError(f"{folder} holds no frames")
        self._recording = files
        self._step.max = max(len(files) - 1, 1)
        self._step.disabled = len(files) < 2
        self._step.value = 0
        self._show_recorded()

    def _step_by(self, delta: int) -> None:
        if not self._recording:
            raise RuntimeError("open a recording first")
        self._step.value = int(min(max(self._step.value + delta, 0), len(self._recording) - 1))

    def _show_recorded(self) -> None:
        if not self._recording:
            return
        index = int(self._step.value)
        path = self._recording[index]
        self._show(zemb.Frame.load(path), f"recorded frame {index + 1} of {len(self._recording)}: {path.name}")
        self._report(f"showing {path}", False)
