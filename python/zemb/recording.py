"""Recording: frames from a camera into a directory, one file each."""
from __future__ import annotations

import os
import pathlib
from typing import Union

from .cameras import open_x1, open_x2
from .frame import capture
from .system import System

FRAME_NAME = "frame-{:06d}.npz"
FRAME_PATTERN = "frame-*.npz"


def record(serial: str, count: int, directory: Union[str, "os.PathLike[str]"], x2: bool = False) -> list[pathlib.Path]:
    """Opens the device with this serial number (as an X1, or an X2 with `x2`), captures `count` frames
    with its current options and saves them in `directory` as frame-000000.npz, frame-000001.npz, ...
    (sorting the names gives the capture order). Returns the paths written. The directory is made when
    missing; one that already holds frames is refused, so that no recording is mixed into another."""
    if count < 1:
        raise ValueError(f"count must be at least 1, not {count}")
    folder = pathlib.Path(directory)
    if any(folder.glob(FRAME_PATTERN)):
        raise FileExistsError(f"{folder} already holds a recording")
    paths = []
    with System(), (open_x2(serial) if x2 else open_x1(serial)) as camera:
        folder.mkdir(parents=True, exist_ok=True)
        for index in range(count):
            path = folder / FRAME_NAME.format(index)
            capture(camera).save(path)
            paths.append(path)
    return paths
