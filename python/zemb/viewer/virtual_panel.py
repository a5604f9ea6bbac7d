"""The Virtual device folder, shown when the library is the virtual one: the scene, noise and seed,
injected faults, and whether each capture is compared with the ground truth."""
from __future__ import annotations

from typing import Any, Callable

import viser

from .fields import whole_number
from .folder import WorkingFolder
from .session import Session, reporting_failures

OVERHEAT_CELSIUS = 50.0  # the built-in devices refuse captures with the projector above 70 degrees
COOLING_SECONDS = 1800.0
SEED_HIGHEST = 2**64 - 1


def virtual_library() -> Any:
    """zemb_virtual when the loaded library is the virtual one, else None (a real camera library lacks
    its functions)."""
    try:
        import zemb_virtual
        from zemb_virtual import cameras  # noqa: F401 (its functions are looked up on import)
    except (ImportError, AttributeError, OSError):
        return None
    return zemb_virtual


class VirtualPanel:
    def __init__(self, server: viser.ViserServer, session: Session, folder: WorkingFolder,
                 report: Callable[[str, bool], None], on_change: Callable[[], None], order: float) -> None:
        import zemb_virtual
        from zemb_virtual import cameras

        self._virtual, self._cameras = zemb_virtual, cameras
        self._session, self._folder, self._report = session, folder, report
        self.scene_version = 0  # counts the scenes loaded: a render of the truth holds for one
        gui = server.gui
        with gui.add_folder("Virtual device", order=order, expand_by_default=False):
            self.truth = gui.add_checkbox("Error against the truth", True,
                                          hint="after each capture, the distance of every measured point to the "
                                               "true surface, as a map with its statistics")
            self._scene = gui.add_text("Scene file", "", hint="a JSON scene (docs/scene.md) in the working folder; empty: the built-in "
                                     "scene")
            gui.add_button("Load scene").on_click(lambda _: self._do(self._load_scene))
            self._noise = gui.add_checkbox("Noise", zemb_virtual.noise_enabled(),
                                           hint="off: captures and renders are noise-free")
            self._noise.on_update(lambda _: self._do(lambda: self._set_noise(self._noise.value)))
            self._seed = gui.add_text("Seed", str(zemb_virtual.seed()),
                                      hint=f"the noise sequence starts again from this seed (0 to {SEED_HIGHEST:,})")
            gui.add_button("Set seed").on_click(lambda _: self._do(self._set_seed))
            gui.add_markdown("**Faults** of the open camera's device")
            faults = gui.add_button_group("Fault", ("Unplug", "Plug in", "Overheat", "Cool", "Fail next capture"))
            faults.on_click(lambda event: self._do(lambda: self._fault(event.target.value)))
            self._heat = gui.add_markdown("")
        self._on_change = on_change

    def _do(self, work: Callable[[], None]) -> None:
        reporting_failures(self._report, work)

    def _serial(self) -> str:
        if self._session.serial is None:
            raise RuntimeError("no camera is open: open a device first")
        return self._session.serial

    def _load_scene(self) -> None:
        name = self._scene.value.strip()
        if name:
            path, _ = self._folder.json_file(name)  # JSON first: the library's own parse errors quote the file
            try:
                self._virtual.load_scene(str(path))
            except self._virtual.ZembVirtualError as error:
                raise RuntimeError(self._folder.quiet(str(error), path)) from None
            name = self._folder.shown(path)
        else:
            self._virtual.load_scene(None)
        self.scene_version += 1
        self._report(f"scene {name or 'built-in'} loaded: the next capture sees it", False)
        self._on_change()

    def _set_noise(self, enabled: bool) -> None:
        self._virtual.set_noise(enabled)
        self._report(f"noise {'on' if enabled else 'off'}", False)

    def _set_seed(self) -> None:
        seed = whole_number(self._seed.value, "Seed", 0, SEED_HIGHEST)
        self._virtual.set_seed(seed)
        self._report(f"noise sequence restarted from seed {seed}", False)

    def _fault(self, which: str) -> None:
        serial = self._serial()
        if which == "Unplug":
            self._cameras.unplug(serial)
        elif which == "Plug in":
            self._cameras.replug(serial)
        elif which == "Overheat":
            self._cameras.add_heat(serial, OVERHEAT_CELSIUS)
        elif which == "Cool":
            self._cameras.advance_clock(COOLING_SECONDS)
        else:
            self._cameras.fail_captures(serial, 1)
        self.show_heat()
        self._report(f"{which.lower()}: done on {serial}", False)

    def show_heat(self) -> None:
        serial = self._session.serial
        self._heat.content = (f"{serial}: {self._cameras.device_heat(serial):.1f} °C above the room"
                              if serial else "")
