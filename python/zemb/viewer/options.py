"""Every capture option of a camera kind: its group, its range and its default, and the checks made
before a capture so that a value out of range is shown beside its control instead of failing the shot.

The options, their groups and ranges come from the library's option table (zemb.option_table); ranges
marked "device" are read from the open camera (exposure, gain and gamma limits, its capture modes and
projector colours)."""
from __future__ import annotations

import dataclasses
import enum
from typing import Any, Dict, List, Optional, Sequence, Tuple

import PyZemb

import zemb
from zemb import option_table

ROI_FIELDS = ("x", "y", "width", "height")
ROI_HIGHEST = 65535  # no sensor is wider; the camera's own check takes the region from here
# Ranges read from the camera at open time.
DEVICE = "device"


class Kind(enum.Enum):
    BOOL = "bool"
    INT = "int"
    FLOAT = "float"
    CHOICE = "choice"  # an enumeration member, by name
    TRIPLE_INT = "triple_int"  # one value per HDR exposure
    TRIPLE_FLOAT = "triple_float"
    REGION = "region"  # x, y, width, height


@dataclasses.dataclass(frozen=True)
class Option:
    name: str
    group: str
    kind: Kind
    low: Any = None  # a number, or DEVICE
    high: Any = None
    enum_name: Optional[str] = None  # the PyZemb enumeration of a CHOICE
    device_limit: Optional[str] = None  # "exposure", "gain" or "gamma" for DEVICE ranges

    @property
    def per_hdr_exposure(self) -> bool:
        return self.kind in (Kind.TRIPLE_INT, Kind.TRIPLE_FLOAT)


# The HDR lists are set through the record's accessors, whose setters may take narrower ranges than a
# capture accepts (an X1's scan times 2 to 4 although the default entry is 1): those ranges apply too,
# and an entry left at the record's default needs no setter.
_HDR_SETTERS_ALIKE = {"hdr_exposure_time_content": (3, 100), "hdr_gain_content": (0.0, 20.0),
                      "hdr_projector_brightness_content": (1, 240)}
HDR_SETTER_RANGES = {"X1": dict(_HDR_SETTERS_ALIKE, hdr_scan_times_content=(2, 4)),
                     "X2": dict(_HDR_SETTERS_ALIKE, hdr_scan_times_content=(1, 8))}


_INTEGRAL = {"int32", "uint32", "uint16"}
_DEVICE_LIMITS = {"exposure", "gain", "gamma"}


def _kind_of(entry: option_table.OptionEntry) -> Kind:
    kind = entry["type"]
    if kind == "bool":
        return Kind.BOOL
    if kind == "enum":
        return Kind.CHOICE
    if kind == "roi":
        return Kind.REGION
    integral = kind in _INTEGRAL
    if entry["entries"] > 1:
        return Kind.TRIPLE_INT if integral else Kind.TRIPLE_FLOAT
    return Kind.INT if integral else Kind.FLOAT


def _option(entry: option_table.OptionEntry) -> Option:
    kind = _kind_of(entry)
    if entry["range_from"] in _DEVICE_LIMITS:
        return Option(entry["name"], entry["group"], kind, DEVICE, DEVICE, device_limit=entry["range_from"])
    if kind == Kind.CHOICE:
        return Option(entry["name"], entry["group"], kind, enum_name=entry["enum"])
    if kind in (Kind.BOOL, Kind.REGION):
        return Option(entry["name"], entry["group"], kind)
    whole = kind in (Kind.INT, Kind.TRIPLE_INT)
    low, high = (int(entry["min"]), int(entry["max"])) if whole else (entry["min"], entry["max"])
    return Option(entry["name"], entry["group"], kind, low, high)


def open_group() -> str:
    """The group shown open: the first (the 3-D exposure)."""
    return option_table.groups()[0]


def options_of(kind: str) -> List[Option]:
    """The options of "X1" or "X2", grouped in the order shown and, within a group, in the documented order
    (the order of the library's option table)."""
    return [_option(entry) for entry in option_table.options(kind)]


def record_type(kind: str) -> Any:
    return PyZemb.X1_CaptureOptions if kind == "X1" else PyZemb.X2_CaptureOptions


@dataclasses.dataclass
class Limits:
    """What the open camera accepts where the range is the device's."""
    kind: str
    exposure: Tuple[float, float]
    gain: Tuple[float, float]
    gamma: Tuple[float, float]
    choices: Dict[str, List[str]]  # enumeration name -> member names the device offers

    @classmethod
    def of_camera(cls, camera: Any, kind: str, info: Any) -> "Limits":
        """Reads the limits of an open camera; `info` is its device's PyZemb.DeviceInfo."""
        def pair(result: Tuple[bool, float, float], what: str) -> Tuple[float, float]:
            ok, low, high = result
            if not ok:
                raise RuntimeError(f"the camera did not give its {what} range: {PyZemb.GetLastErrorMessage()}")
            return low, high

        modes = int(info.support_capture_mode)
        two_camera_modes = {"CaptureMode_SwingLineScan", "CaptureMode_FixedLineScan"}
        choices = {
            "SmoothnessLevel": [name for name in PyZemb.SmoothnessLevel.__members__],
            "CaptureMode": [name for name, member in PyZemb.CaptureMode.__members__.items()
                            if modes & int(member) and not (kind == "X1" and name in two_camera_modes)],
            "ProjectorColor": [name for name, member in PyZemb.ProjectorColor.__members__.items()
                               if int(member) and int(info.support_color) & int(member)],
            "CameraID": ["CameraID_Left", "CameraID_Right"],
        }
        return cls(kind, pair(camera.GetExposureTimeRange(), "exposure time"), pair(camera.GetGainRange(), "gain"),
                   pair(camera.GetGammaRange(), "gamma"), choices)

    def range_of(self, option: Option) -> Tuple[Any, Any]:
        low, high = getattr(self, option.device_limit or "") if option.low == DEVICE else (option.low, option.high)
        if option.per_hdr_exposure:
            set_low, set_high = HDR_SETTER_RANGES[self.kind][option.name]
            default_low = min(zemb.options_to_dict(record_type(self.kind)())[option.name])
            low, high = min(max(low, set_low), default_low), min(high, set_high)
        return low, high


def choice_name(enum_name: str, value: Any) -> str:
    """The member name of an enumeration value. Where several names share it (CameraID_0 and
    CameraID_Left), the last one listed, which is the descriptive one."""
    names = [name for name, member in getattr(PyZemb, enum_name).__members__.items() if int(member) == int(value)]
    if not names:
        raise ValueError(f"{value} is no {enum_name}")
    return str(names[-1])


def plain_value(option: Option, value: Any) -> Any:
    """A member as zemb.options_to_dict (or a settings file) gives it, as the controls hold it:
    enumeration members by name, the region as [x, y, width, height]."""
    if option.kind == Kind.CHOICE:
        return choice_name(option.enum_name or "", value)
    if option.kind == Kind.REGION:
        return [value[field] for field in ROI_FIELDS] if isinstance(value, dict) else list(value)
    return value


def values_of(record: Any, kind: str) -> Dict[str, Any]:
    """The record's options as plain values (what the controls show)."""
    stored = zemb.options_to_dict(record)
    return {o.name: plain_value(o, stored[o.name]) for o in options_of(kind)}


def defaults(kind: str) -> Dict[str, Any]:
    return values_of(record_type(kind)(), kind)


def problems(values: Dict[str, Any], kind: str, limits: Limits) -> List[str]:
    """Why `values` would be refused, one message per member; empty when every value is in range. The
    HDR lists are checked only in the entries that hdr_exposure_times puts to use, as the camera does."""
    found = []
    in_use = values.get("hdr_exposure_times", 0)
    in_use = in_use if isinstance(in_use, int) and 0 <= in_use <= 3 else 3
    for option in options_of(kind):
        value = values[option.name]
        if option.kind == Kind.BOOL:
            if not isinstance(value, bool):
                found.append(f"{option.name} must be true or false, not {value!r}")
        elif option.kind == Kind.CHOICE:
            offered = limits.choices[option.enum_name or ""]
            if value not in offered:
                found.append(f"{option.name} {value} is not offered by this device ({', '.join(offered)})")
        elif option.kind == Kind.REGION:
            if len(value) != 4 or any(not isinstance(v, int) or isinstance(v, bool) or not 0 <= v <= ROI_HIGHEST
                                      for v in value):
                found.append(f"roi {value} must be four whole numbers from 0 to {ROI_HIGHEST}")
        else:
            low, high = limits.range_of(option)
            entries = value[:in_use] if option.per_hdr_exposure else [value]
            for index, entry in enumerate(entries):
                label = f"{option.name}[{index}]" if option.per_hdr_exposure else option.name
                integral = option.kind in (Kind.INT, Kind.TRIPLE_INT)
                if integral and (not isinstance(entry, int) or isinstance(entry, bool)):
                    found.append(f"{label} must be a whole number, not {entry!r}")
                elif not isinstance(entry, (int, float)) or entry != entry:
                    found.append(f"{label} must be a number, not {entry!r}")
                elif not low <= entry <= high:
                    found.append(f"{label} is {entry:g}, outside {low:g} to {high:g}")
    if kind == "X2" and not found:
        near, far = values["line_scanner_min_distance"], values["line_scanner_max_distance"]
        if near and far and near > far:
            found.append(f"line_scanner_min_distance {near} is beyond line_scanner_max_distance {far}")
    return found


def to_record(values: Dict[str, Any], kind: str) -> Any:
    """A new capture options record holding `values` (checked by problems() first); ValueError names a
    value the record refuses."""
    stored: Dict[str, Any] = {}
    for option in options_of(kind):
        value = values[option.name]
        if option.kind == Kind.CHOICE:
            value = int(getattr(PyZemb, option.enum_name or "").__members__[value])
        elif option.kind == Kind.REGION:
            value = dict(zip(ROI_FIELDS, value))
        stored[option.name] = value
    return zemb.options_from_dict(kind, stored)


def region_is_whole_sensor(values: Dict[str, Any]) -> bool:
    return not any(values["roi"])


def describe_range(option: Option, limits: Limits, default: Any) -> str:
    """The hint a control shows: its range and default."""
    if option.kind == Kind.BOOL:
        return f"default {'on' if default else 'off'}"
    if option.kind == Kind.CHOICE:
        return f"one of {', '.join(limits.choices[option.enum_name or ''])}; default {default}"
    if option.kind == Kind.REGION:
        return "x, y, width, height; all 0 for the whole sensor (x and width multiples of 8, y and height of 2)"
    low, high = limits.range_of(option)
    shown = ", ".join(f"{v:g}" for v in default) if isinstance(default, Sequence) else f"{default:g}"
    return f"{low:g} to {high:g}; default {shown}"
