"""The Options folder: one control per capture option of the open camera kind, in its group, with its
range and default as the hint; the auto settings; settings files."""
from __future__ import annotations

import json
import pathlib
from typing import Any, Callable, Dict, List

import PyZemb
import viser

import zemb

from . import options as capture_options
from .options import Kind
from .session import Session, reporting_failures


class OptionsPanel:
    def __init__(self, server: viser.ViserServer, session: Session, report: Callable[[str, bool], None],
                 order: float) -> None:
        self._server, self._session, self._report = server, session, report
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
                                                          capture_options.EXPOSURE)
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
        if option.kind == Kind.REGION:
            return [gui.add_number(f"{name} {part}", value, min=0, step=1, hint=hint)
                    for part, value in zip(("x", "y", "width", "height"), default)]
        low, high = limits.range_of(option)
        integral = option.kind in (Kind.INT, Kind.TRIPLE_INT)
        step = 1 if integral else 0.01
        if option.per_hdr_exposure:
            return [gui.add_number(f"{name}[{i}]", value, min=low, max=high, step=step, hint=hint)
                    for i, value in enumerate(default)]
        return [gui.add_number(name, default, min=low, max=high, step=step, hint=hint)]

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
        whole = option.kind in (Kind.INT, Kind.TRIPLE_INT, Kind.REGION)
        if whole and isinstance(value, float) and value.is_integer():
            return int(value)
        return value

    def show(self, values: Dict[str, Any]) -> None:
        """Puts `values` (all the kind's options) into the controls."""
        kind = self._session.kind
        if kind is None:
            return
        for option in capture_options.options_of(kind):
            value = values[option.name]
            parts = value if isinstance(value, list) else [value]
            for handle, part in zip(self._controls[option.name], parts):
                handle.value = part

    # Auto settings and files ---------------------------------------------------------------------------------

    def _actions_folder(self, gui: Any, kind: str) -> Any:
        folder = gui.add_folder("Auto settings and files", expand_by_default=True)
        with folder:
            row = gui.add_button_group("Auto", ("Exposure", "HDR", "White balance", "Noise removal"))
            row.on_click(lambda event: self._guarded(lambda: self._auto(event.target.value)))
            default_path = str(pathlib.Path("out") / f"{kind.lower()}-settings.json")
            self._path = gui.add_text("Settings file", default_path,
                                      hint="a camera settings file on this computer (capture options, "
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

    def _save(self, path: str) -> None:
        """Writes a settings file with the options on screen. The camera writes its settings from its
        current options, which only a load makes current: the options go through the device's saved
        options first (the same record a camera keeps across sessions)."""
        record = self._checked_record()
        pathlib.Path(path).parent.mkdir(parents=True, exist_ok=True)

        def save(camera: Any) -> None:
            zemb.check(camera.SaveCaptureOptionParameters(record))
            zemb.check(camera.LoadCaptureOptionParameters())
            zemb.check(camera.SaveSettingToFile(path))

        self._session.with_camera(save)
        self._report(f"settings saved to {path}", False)

    def _load(self, path: str) -> None:
        """Loads a settings file into the camera (which checks it strictly) and shows its options."""
        kind = self._session.kind or ""
        self._session.with_camera(lambda camera: zemb.check(camera.LoadSettingFromFile(path)))
        stored = json.loads(pathlib.Path(path).read_text())["capture_options"]
        shown = capture_options.defaults(kind)
        for option in capture_options.options_of(kind):
            if option.name in stored:
                shown[option.name] = capture_options.plain_value(option, stored[option.name])
        self.show(shown)
        self._report(f"settings loaded from {path}", False)
