"""The Options folder: one control per capture option of the open camera kind, in its group, with its
range and default as the hint; the auto settings; settings files."""
from __future__ import annotations

import pathlib
from typing import Any, Callable, Dict, List

import PyZemb
import viser

import zemb

from . import options as capture_options
from .fields import whole_number_or_text
from .folder import JSON, WorkingFolder
from .options import Kind
from .session import Session, reporting_failures

# Options typed as text and read as whole numbers (see fields.py).
WHOLE = (Kind.INT, Kind.TRIPLE_INT, Kind.REGION)


class OptionsPanel:
    def __init__(self, server: viser.ViserServer, session: Session, folder: WorkingFolder,
                 report: Callable[[str, bool], None], order: float) -> None:
        self._server, self._session, self._files, self._report = server, session, folder, report
        self._folder = server.gui.add_folder("Options", order=order, expand_by_default=False)
        self._controls: Dict[str, List[Any]] = {}
        self._built: List[Any] = []
        with self._folder:
            self._empty = server.gui.add_markdown("Open a device to set its capture options.")

    # Controls ------------------------------------------------------------------------------------------

    def rebuild(self) -> None:
        """Controls for the open camera's kind, at their defaults (none when no camera is open)."""
        for handle in self._built:
            handle.remove()
        self._built, self._controls = [], {}
        kind, limits = self._session.kind, self._session.limits
        self._empty.visible = kind is None
        if kind is None or limits is None:
            return
        gui = self._server.gui
        defaults = capture_options.defaults(kind)
        with self._folder:
            self._built.append(self._actions_folder(gui, kind))
            groups: Dict[str, Any] = {}
            for option in capture_options.options_of(kind):
                if option.group not in groups:
                    groups[option.group] = gui.add_folder(option.group, expand_by_default=option.group ==
                                                          capture_options.open_group())
                    self._built.append(groups[option.group])
                with groups[option.group]:
                    self._controls[option.name] = self._control(gui, option, limits, defaults[option.name])

    def _control(self, gui: Any, option: capture_options.Option, limits: capture_options.Limits,
                 default: Any) -> List[Any]:
        hint = capture_options.describe_range(option, limits, default)
        name = option.name
        if option.kind == Kind.BOOL:
            return [gui.add_checkbox(name, bool(default), hint=hint)]
        if option.kind == Kind.CHOICE:
            offered = limits.choices[option.enum_name or ""]
            return [gui.add_dropdown(name, offered, initial_value=default if default in offered else offered[0],
                                     hint=hint)]
        labels = ([f"{name} {part}" for part in capture_options.ROI_FIELDS] if option.kind == Kind.REGION else
                  [f"{name}[{i}]" for i in range(len(default))] if option.per_hdr_exposure else [name])
        values = default if isinstance(default, list) else [default]
        if option.kind in WHOLE:
            return [gui.add_text(label, str(value), hint=hint) for label, value in zip(labels, values)]
        low, high = limits.range_of(option)
        return [gui.add_number(label, value, min=low, max=high, step=0.01, hint=hint)
                for label, value in zip(labels, values)]

    def values(self) -> Dict[str, Any]:
        """The options on screen as plain values (whole numbers as int)."""
        kind = self._session.kind
        if kind is None:
            raise RuntimeError("no camera is open: open a device first")
        found: Dict[str, Any] = {}
        for option in capture_options.options_of(kind):
            read = [self._plain(option, handle.value) for handle in self._controls[option.name]]
            found[option.name] = read if len(read) > 1 else read[0]
        return found

    @staticmethod
    def _plain(option: capture_options.Option, value: Any) -> Any:
        """A whole number's text as int (anything else as typed, which the checks refuse by name)."""
        return whole_number_or_text(value) if option.kind in WHOLE else value

    def show(self, values: Dict[str, Any]) -> None:
        """Puts `values` (all the kind's options) into the controls."""
        kind = self._session.kind
        if kind is None:
            return
        for option in capture_options.options_of(kind):
            value = values[option.name]
            parts = value if isinstance(value, list) else [value]
            for handle, part in zip(self._controls[option.name], parts):
                handle.value = str(part) if option.kind in WHOLE else part

    # Auto settings and files ---------------------------------------------------------------------------------

    def _actions_folder(self, gui: Any, kind: str) -> Any:
        folder = gui.add_folder("Auto settings and files", expand_by_default=True)
        with folder:
            row = gui.add_button_group("Auto", ("Exposure", "HDR", "White balance", "Noise removal"))
            row.on_click(lambda event: self._guarded(lambda: self._auto(event.target.value)))
            default_path = str(pathlib.Path("out") / f"{kind.lower()}-settings.json")
            self._path = gui.add_text("Settings file", default_path,
                                      hint="a camera settings file in the working folder (capture options, "
                                           "custom transformation, white balance, bandwidth)")
            files = gui.add_button_group("Settings", ("Load", "Save"))
            files.on_click(lambda event: self._guarded(
                lambda: self._load(self._path.value) if event.target.value == "Load" else self._save(self._path.value)))
            reset = gui.add_button("Reset to defaults")
            reset.on_click(lambda _: self._guarded(lambda: self.show(capture_options.defaults(kind))))
        return folder

    def _guarded(self, work: Callable[[], None]) -> None:
        reporting_failures(self._report, work)

    def _checked_record(self) -> Any:
        kind, limits = self._session.kind, self._session.limits
        values = self.values()
        assert kind is not None and limits is not None
        found = capture_options.problems(values, kind, limits) or self._session.check_region(values)
        if found:
            raise ValueError("; ".join(found))
        return capture_options.to_record(values, kind)

    def _auto(self, which: str) -> None:
        record = self._checked_record()
        kind = self._session.kind or ""
        self._report(f"working out {which.lower()} settings (trial captures)...", False)
        if which == "White balance":
            zemb.check(self._session.with_camera(lambda c: c.AutoWhiteBalance(3, record, PyZemb.ROI())))
            self._report("white balance set on the camera: the next captures' images use it", False)
            return
        call = {"Exposure": lambda c: c.GetAutoCaptureSetting(record),
                "HDR": lambda c: c.GetAutoHdrCaptureSetting(record),
                "Noise removal": lambda c: c.GetAutoNoiseRemovalSetting(record)}[which]
        result = zemb.check(self._session.with_camera(call))
        self.show(capture_options.values_of(result, kind))
        self._report(f"{which.lower()} settings worked out and shown in the options", False)

    def _save(self, name: str) -> None:
        """Writes a settings file with the options on screen. The camera writes its settings from its
        current options, which only a load makes current: the options go through the device's saved
        options first (the same record a camera keeps across sessions)."""
        record = self._checked_record()

        def save(path: str) -> None:
            def through(camera: Any) -> None:
                zemb.check(camera.SaveCaptureOptionParameters(record))
                zemb.check(camera.LoadCaptureOptionParameters())
                zemb.check(camera.SaveSettingToFile(path))

            self._session.with_camera(through)

        written = self._files.write_through(name, JSON, save)
        self._report(f"settings saved to {self._files.shown(written)}", False)

    def _load(self, name: str) -> None:
        """Loads a settings file into the camera (which checks it strictly) and shows its options."""
        kind = self._session.kind or ""
        files = self._files
        path, content = files.json_file(name)
        try:
            self._session.with_camera(lambda camera: zemb.check(camera.LoadSettingFromFile(str(path))))
        except zemb.ZembError as error:
            raise zemb.ZembError(error.code, files.quiet(error.message, path)) from None
        stored = content.get("capture_options", {}) if isinstance(content, dict) else {}
        shown = capture_options.defaults(kind)
        for option in capture_options.options_of(kind):
            if option.name in stored:
                shown[option.name] = capture_options.plain_value(option, stored[option.name])
        self.show(shown)
        self._report(f"settings loaded from {files.shown(path)}", False)
