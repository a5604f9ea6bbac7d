"""The pattern pictures folder: on request, the pictures the last 3-D capture decoded (the camera's
SaveEncodedImagesData), one at a time, so that a user sees why a capture mode fails where it does: a
Gray-code bit flipped by light from a neighbouring surface, fringes washed out, a saturated patch."""
from __future__ import annotations

import json
import tempfile
import zipfile
from pathlib import Path
from typing import Any, Callable, Dict, Tuple

import numpy as np
import PyZemb
import viser

from . import pictures
from .session import Session, reporting_failures

BLANK = np.full((48, 64, 3), 235, np.uint8)
NONE_YET = "(none yet)"


def load_pictures(path: Path) -> Tuple[Dict[str, np.ndarray], Dict[str, Any]]:
    """The picture arrays (exposures, patterns, height, width) by camera name, and the description."""
    description = json.loads(zipfile.ZipFile(path).read("description.json"))
    with np.load(path) as archive:
        arrays = {camera["name"]: np.array(archive[camera["array"]]) for camera in description["cameras"]}
    return arrays, description


def picture_places(arrays: Dict[str, np.ndarray]) -> Dict[str, Tuple[str, int, int]]:
    """Each picture by a name that says where it is: camera, exposure and place in the sequence (numbered
    from 1), to (camera, exposure, picture)."""
    places = {}
    for camera, stack in arrays.items():
        for exposure in range(stack.shape[0]):
            for k in range(stack.shape[1]):
                places[f"{camera}, exposure {exposure + 1}, picture {k + 1} of {stack.shape[1]}"] = (camera, exposure, k)
    return places


class PatternsPanel:
    def __init__(self, server: viser.ViserServer, session: Session, report: Callable[..., None],
                 order: float) -> None:
        self._session = session
        self._report = report
        self._arrays: Dict[str, np.ndarray] = {}
        self._description: Dict[str, Any] = {}
        self._places: Dict[str, Tuple[str, int, int]] = {}
        gui = server.gui
        with gui.add_folder("Pattern pictures", order=order, expand_by_default=False):
            gui.add_markdown("The pictures the last 3-D capture decoded, rendered when asked for.")
            show = gui.add_button("Show the capture's pictures")
            # Any: viser's handle types declare `value` read-only although it is assigned
            self._choice: Any = gui.add_dropdown("Pattern picture", [NONE_YET])
            self._caption = gui.add_markdown("Nothing yet.")
            self._picture = gui.add_image(BLANK, format="jpeg", jpeg_quality=90)
        show.on_click(lambda _: reporting_failures(self._report, self.fetch))
        self._choice.on_update(lambda _: reporting_failures(self._report, self._show))

    def fetch(self) -> None:
        """The open camera's pictures of its last 3-D capture, its first picture on show."""
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "pictures.npz"

            def save(camera: Any) -> None:
                if camera.SaveEncodedImagesData(str(path)) is not True:
                    raise RuntimeError(PyZemb.GetLastErrorMessage())
            self._session.with_camera(save)
            self._arrays, self._description = load_pictures(path)
        self._places = picture_places(self._arrays)
        names = list(self._places)
        self._choice.options = names
        self._choice.value = names[0]
        self._show()
        self._report(f"{len(names)} pattern pictures of the last capture")

    def _show(self) -> None:
        place = self._places.get(self._choice.value)
        if place is None:
            return
        camera, exposure, k = place
        picture = self._arrays[camera][exposure, k]
        step = pictures.display_step(picture.shape[1])
        self._picture.image = pictures.as_rgb(picture[::step, ::step])
        patterns = json.dumps(self._description.get("patterns", {}))
        self._caption.content = (f"{self._choice.value}: grey {int(picture.min())} to {int(picture.max())}, "
                                 f"{(picture == 255).mean():.1%} saturated\n\nThe sequence: `{patterns}`")
