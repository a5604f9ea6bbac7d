"""The capture option table of both camera kinds, as the build writes it from the rows the camera library
checks ranges with (capture_options.json): every member's type, entries, range, default, group and
one-line meaning. Ranges whose "range_from" is not "fixed" follow the device (its exposure, gain and
gamma limits, its capture modes or projector colours); their numbers are those of a device that names
no limits of its own."""
from __future__ import annotations

import functools
import json
import pathlib
from typing import Any, Dict, List, TypedDict

NAME = "capture_options.json"


class OptionEntry(TypedDict, total=False):
    name: str
    type: str  # bool, uint16, int32, uint32, float, double, enum, roi
    entries: int  # 3 for the per-exposure HDR lists, else 1
    default: Any
    range_from: str  # fixed, exposure, gain, gamma, capture_modes, projector_colors
    unit: str
    meaning: str
    group: str
    min: float  # numbers only
    max: float
    enum: str  # enum only: the PyZemb enumeration
    values: List[int]  # enum only: every value the kind can accept
    entries_in_use: str  # the member counting the entries that are checked
    at_most: str  # the member this one may not exceed


def _path() -> pathlib.Path:
    """The table inside this package, as installed; in a source checkout, the one the build put in the
    zemb package beside the PyZemb module it built."""
    own = pathlib.Path(__file__).with_name(NAME)
    if own.is_file():
        return own
    import PyZemb

    return pathlib.Path(PyZemb.__file__).resolve().parent / "zemb" / NAME


@functools.lru_cache(maxsize=None)
def table() -> Dict[str, Any]:
    with open(_path(), encoding="utf-8") as file:
        loaded: Dict[str, Any] = json.load(file)
    return loaded


def groups() -> List[str]:
    """The groups in the order they are shown."""
    return list(table()["groups"])


def options(kind: str) -> List[OptionEntry]:
    """Every capture option of "X1" or "X2", group by group in the order shown."""
    if kind not in ("X1", "X2"):
        raise ValueError(f"no camera kind {kind!r}: X1 or X2")
    return list(table()[kind])


def _number(value: float) -> str:
    return f"{value:g}"


def _enum_names(enum_name: str) -> Dict[int, str]:
    """Value -> member name without its prefix; where several names share a value (CameraID_0 and
    CameraID_Left), the last listed, which is the descriptive one."""
    import PyZemb

    names: Dict[int, str] = {}
    for name, member in getattr(PyZemb, enum_name).__members__.items():
        names[int(member)] = name[len(enum_name) + 1:]
    return names


_DEVICE_RANGES = {"exposure": "the device's exposure range", "gain": "the device's gain range",
                  "gamma": "the device's gamma range", "capture_modes": "the device's, among",
                  "projector_colors": "the device's, among"}


def describe_range(entry: OptionEntry) -> str:
    """The range of a member as the docs show it."""
    kind, source = entry["type"], entry["range_from"]
    if kind == "bool":
        return "true, false"
    if kind == "roi":
        return "all zero, or a region by the sensor's rules"
    if kind == "enum":
        names = _enum_names(entry["enum"])
        listed = ", ".join(names[value] for value in entry["values"])
        text = f"{_DEVICE_RANGES[source]} {listed}" if source != "fixed" else listed
    elif source != "fixed":
        text = _DEVICE_RANGES[source]
    else:
        text = f"{_number(entry['min'])} to {_number(entry['max'])}"
    if entry.get("unit"):
        text += f", {entry['unit']}"
    if "entries_in_use" in entry:
        text += f" (the {entry['entries_in_use']} entries in use)"
    if "at_most" in entry:
        text += f"; at most {entry['at_most']}"
    return text


def describe_default(entry: OptionEntry) -> str:
    value = entry["default"]
    if entry["type"] == "enum":
        return _enum_names(entry["enum"])[value]
    if entry["type"] == "bool":
        return "true" if value else "false"
    if isinstance(value, list):
        return ", ".join(describe_default(OptionEntry(type=entry["type"], default=v)) for v in value)
    return _number(value)


def markdown(kind: str) -> str:
    """The kind's options as the table of docs/capture-options.md."""
    rows = ["| Member | Type | Range | Default | Group | Meaning |", "|---|---|---|---|---|---|"]
    for entry in options(kind):
        shape = entry["type"] + (f" x {entry['entries']}" if entry["entries"] > 1 else "")
        rows.append(f"| `{entry['name']}` | {shape} | {describe_range(entry)} | {describe_default(entry)} | "
                    f"{entry['group']} | {entry['meaning']} |")
    return "\n".join(rows) + "\n"
