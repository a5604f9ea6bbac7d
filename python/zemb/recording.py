"""Recording: frames from a camera into a directory, one file each."""
from __future__ import annotations

import json
import os
import pathlib
from typing import Any, Optional, Union

from .cameras import open_x1, open_x2
from .errors import check
from .frame import capture
from .options import CaptureOptions, OptionsArgument, as_options
from .system import System

FRAME_NAME = "frame-{:06d}.npz"
FRAME_PATTERN = "frame-*.npz"
SETTINGS_FORMAT = "zemb camera settings"  # what SaveSettingToFile writes in its "format" field

PathArgument = Union[str, "os.PathLike[str]"]


def record(serial: str, count: int, directory: PathArgument, x2: bool = False, options: OptionsArgument = None,
           compress: bool = False, settings_file: Optional[PathArgument] = None) -> list[pathlib.Path]:
    """Opens the device with this serial number (as an X1, or an X2 with `x2`), captures `count` frames
    and saves them in `directory` as frame-000000.npz, frame-000001.npz, ... (sorting the names gives the
    capture order), compressed with `compress` (Frame.save). Returns the paths written.

    The captures use `options` (a record of the camera's kind, or a dictionary as options_to_dict gives
    it), which each frame keeps; with `settings_file` (a file of the camera's SaveSettingToFile) the
    camera first loads it (LoadSettingFromFile: options, transformation, balance, bandwidth) and, when no
    `options` are given, captures with the options it holds; with neither, the camera's current options,
    which the frames cannot name. The directory is made when missing; one that already holds frames is
    refused, so that no recording is mixed into another."""
    if count < 1:
        raise ValueError(f"count must be at least 1, not {count}")
    record_options = as_options("X2" if x2 else "X1", options)
    folder = pathlib.Path(directory)
    if any(folder.glob(FRAME_PATTERN)):
        raise FileExistsError(f"{folder} already holds a recording")
    paths = []
    with System(), (open_x2(serial) if x2 else open_x1(serial)) as camera:
        if settings_file is not None:
            check(camera.LoadSettingFromFile(os.fspath(settings_file)))
            if record_options is None:
                loaded: tuple[bool, CaptureOptions] = camera.LoadCaptureOptionParameters()
                record_options = check(loaded)
        folder.mkdir(parents=True, exist_ok=True)
        for index in range(count):
            path = folder / FRAME_NAME.format(index)
            capture(camera, record_options).save(path, compress=compress)
            paths.append(path)
    return paths


def options_file(path: PathArgument) -> tuple[Optional[dict[str, Any]], Optional[PathArgument]]:
    """What a JSON file given as recording options holds: (options, None) for a dictionary of options,
    (None, path) for a camera settings file. ValueError for anything else."""
    try:
        with open(path, encoding="utf-8") as stream:
            values = json.load(stream)
    except json.JSONDecodeError as error:
        raise ValueError(f"{os.fspath(path)}: not JSON ({error})") from None
    if not isinstance(values, dict):
        raise ValueError(f"{os.fspath(path)}: holds no options (a JSON object is needed)")
    if values.get("format") == SETTINGS_FORMAT:
        return None, path
    return values, None
