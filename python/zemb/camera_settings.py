"""What a camera will capture with: its current capture options and the ranges its device accepts."""
from __future__ import annotations

import json
import os
import tempfile
from typing import Any, Union

import PyZemb

from .errors import check
from .options import CaptureOptions, options_from_dict

SETTINGS_FORMAT = "zemb camera settings"


def current_options(camera: Union[PyZemb.X1, PyZemb.X2]) -> CaptureOptions:
    """The options `camera.Capture()` would use now. The camera interface has no getter for them; its
    settings file holds them (docs/capture-options.md, "Settings files and kept options"), so they are
    read from one written to a temporary folder. A library whose settings files are not in that form
    gives no way to know them: ValueError, asking for the options to be passed."""
    kind = "X2" if isinstance(camera, PyZemb.X2) else "X1"
    with tempfile.TemporaryDirectory(prefix="zemb-settings-") as folder:
        path = os.path.join(folder, "settings.json")
        check(camera.SaveSettingToFile(path))
        try:
            with open(path, "rb") as stream:
                settings = json.load(stream)
            values: dict[str, Any] = dict(settings["capture_options"])
            if settings.get("format") != SETTINGS_FORMAT or settings.get("kind") != kind:
                raise ValueError(settings.get("format"))
        except (ValueError, KeyError, TypeError, UnicodeDecodeError) as error:
            raise ValueError(f"this camera library's settings files do not say which options the {kind} captures "
                             f"with ({error!r}); pass the options to capture") from None
    region = values.get("roi")
    if isinstance(region, list):  # the settings file writes the region as [x, y, width, height]
        values["roi"] = dict(zip(("x", "y", "width", "height"), region))
    return options_from_dict(kind, values)


def option_ranges(camera: Union[PyZemb.X1, PyZemb.X2]) -> dict[str, list[float]]:
    """The exposure time, gain and gamma ranges the camera's device accepts, as [low, high]."""
    ranges = {"exposure_time": camera.GetExposureTimeRange(), "gain": camera.GetGainRange(),
              "gamma": camera.GetGammaRange()}
    return {name: list(check(answer)) for name, answer in ranges.items()}
