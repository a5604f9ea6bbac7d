"""A frame file's description: strict JSON (no NaN or infinities, no lone surrogates, nesting bounded)
holding the format's fields, each of its type. The virtual library's replay reader checks the same
fields by the same rules (src/zemb/system/frame_file.cpp)."""
from __future__ import annotations

import json
import math
from typing import Any, Callable, cast

FORMAT = "zemb.frame"
VERSION = 3
READS = (1, VERSION)  # version 1: no reference camera (the left), the other camera's arrays named *_right
UNREADABLE = 2        # written by development builds only, in two kinds that version 3 joins
MAY_BE_ABSENT = ("normals", "correspondence")  # maps a compressed file leaves out when they hold nothing


class FrameFileError(ValueError):
    """A file that is not a sound frame file: damaged, truncated, or not written by Frame.save."""


MAX_DEPTH = 16


def parse(text: bytes, where: str) -> Any:
    depth, deepest, in_text, escaped = 0, 0, False, False
    for byte in text:  # the nesting, found without recursion before the parser recurses
        if in_text:
            in_text = escaped or byte != 0x22
            escaped = not escaped and byte == 0x5C
        elif byte == 0x22:
            in_text = True
        elif byte in (0x5B, 0x7B):
            depth += 1
            deepest = max(deepest, depth)
        elif byte in (0x5D, 0x7D):
            depth -= 1
    if deepest > MAX_DEPTH:
        raise FrameFileError(f"{where}: the description nests deeper than {MAX_DEPTH} levels")

    def refuse(constant: str) -> Any:
        raise ValueError(f"{constant} is not a JSON number")

    def number(literal: str) -> Any:
        value = float(literal)
        if not math.isfinite(value):
            raise ValueError(f"{literal} is too large for a double")
        return value

    def integer(literal: str) -> Any:
        value = int(literal)
        if abs(value) >= 1 << 64:  # kept as a double, as other JSON readers do, when finite
            number(literal)
        return value

    try:
        if text.startswith(b"\xef\xbb\xbf"):
            raise ValueError("a byte order mark before the text")
        value = json.loads(text.decode("utf-8"), parse_constant=refuse, parse_float=number, parse_int=integer)
        _check_texts(value)
    except (UnicodeError, ValueError) as error:
        raise FrameFileError(f"{where}: the description is not JSON ({error})") from None
    return value


def _check_texts(value: Any) -> None:
    """ValueError for a text holding a lone surrogate, which no UTF-8 reader accepts."""
    if isinstance(value, str):
        value.encode("utf-8")
    elif isinstance(value, dict):
        for key, item in value.items():
            _check_texts(key)
            _check_texts(item)
    elif isinstance(value, list):
        for item in value:
            _check_texts(item)


def _is_integer(value: Any) -> bool:
    return type(value) is int


def _is_number(value: Any) -> bool:
    return type(value) in (int, float)


def check_description(description: Any, where: str) -> dict[str, Any]:
    def fault(what: str) -> FrameFileError:
        return FrameFileError(f"{where}: description: {what}")

    if not isinstance(description, dict) or description.get("format") != FORMAT:
        raise FrameFileError(f"{where}: not a frame file (format is not {FORMAT!r})")
    version = description.get("version")
    if version == UNREADABLE and _is_integer(version):
        raise FrameFileError(f"{where}: frame file version 2, which only development builds wrote (both of its "
                             f"kinds became version {VERSION}); this reader knows versions 1 and {VERSION}")
    if not _is_integer(version) or version not in READS:
        raise FrameFileError(f"{where}: frame file version {version!r}; this reader knows versions "
                             f"{', '.join(map(str, READS))}")
    kinds = {"kind": str, "device": dict, "options": dict, "arrays": dict}
    for key, kind in kinds.items():
        if not isinstance(description.get(key), kind):
            raise fault(f"field {key!r} is missing or of the wrong type")
    if description["kind"] not in ("X1", "X2"):
        raise fault(f"unknown camera kind {description['kind']!r}")
    if not _is_number(description.get("timestamp")):
        raise fault("field 'timestamp' is missing or not a number")
    if description.get("device_time") is not None and not _is_number(description["device_time"]):
        raise fault("field 'device_time' is not a number")
    for name, entry in description["arrays"].items():
        if not (isinstance(entry, dict) and isinstance(entry.get("dtype"), str) and isinstance(entry.get("shape"), list)
                and all(_is_integer(extent) for extent in entry["shape"])):
            raise fault(f"arrays.{name} is not {{\"dtype\": text, \"shape\": [integers]}}")
    if version == 1:
        description.update(reference="left" if description["kind"] == "X2" else None, ranges={}, compressed=False,
                           absent=[])
    expected = ("left", "right") if description["kind"] == "X2" else (None,)
    if description.get("reference", 0) not in expected:
        raise fault(f"reference is {description.get('reference', 'missing')!r}, not one of {expected}")
    _check_ranges(description.get("ranges"), fault)
    _check_storage(description, fault)
    _check_device(description["device"], description["kind"], fault)
    return description


def _check_storage(description: dict[str, Any], fault: Callable[[str], FrameFileError]) -> None:
    """`compressed` true or false; `absent` the maps left out for holding nothing, each named once, only
    in a compressed file and only maps of the frame's kind."""
    compressed, absent = description.get("compressed"), description.get("absent")
    if type(compressed) is not bool:
        raise fault("field 'compressed' is not true or false")
    allowed = MAY_BE_ABSENT if description["kind"] == "X2" else MAY_BE_ABSENT[:1]
    if not (isinstance(absent, list) and all(name in allowed for name in absent) and len(set(absent)) == len(absent)
            and (compressed or not absent)):
        raise fault(f"field 'absent' is not a list of maps of {list(allowed)} left out of a compressed file")


RANGES = ("exposure_time", "gain", "gamma")
INT_MAX = (1 << 31) - 1


def _check_ranges(ranges: Any, fault: Callable[[str], FrameFileError]) -> None:
    """{} (not recorded) or each range as [low, high]."""
    if ranges == {}:
        return
    if not isinstance(ranges, dict) or set(ranges) != set(RANGES):
        raise fault(f"ranges must be {{}} or hold exactly {list(RANGES)}")
    for name in RANGES:
        pair = ranges[name]
        if not (isinstance(pair, list) and len(pair) == 2 and all(map(_is_number, pair)) and pair[0] <= pair[1]):
            raise fault(f"ranges.{name} is not [low, high]")
        if name == "exposure_time" and not all(_is_integer(end) and 0 <= end <= INT_MAX for end in pair):
            raise fault(f"ranges.exposure_time is not two integers from 0 to {INT_MAX}")


# The device information a replay needs, as DeviceInfo holds it: {} when the frame's camera was not opened
# through open_x1/open_x2.
DEVICE_TEXTS = ("name", "sn", "factroydate", "port")
DEVICE_FLAGS = ("support_x1", "support_x2", "support_protective_cover")
DEVICE_INTEGERS = {"type": (1, 2), "boardmodel": (-INT_MAX - 1, INT_MAX), "support_color": (0, INT_MAX),
                   "support_capture_mode": (1, INT_MAX), "workingdist_near_mm": (1, 100000),
                   "workingdist_far_mm": (1, 100000)}
TEXT_FIELD = 32  # DeviceInfo's text fields, NUL included


def _check_device(device: dict[str, Any], kind: str, fault: Callable[[str], FrameFileError]) -> None:
    if not device:
        return
    for name in DEVICE_TEXTS:
        text = device.get(name)
        if not isinstance(text, str) or not 0 < len(text.encode()) < TEXT_FIELD or "\0" in text:
            raise fault(f"device.{name} is not a text of 1 to {TEXT_FIELD - 1} bytes")
    for name in DEVICE_FLAGS:
        if type(device.get(name)) is not bool:
            raise fault(f"device.{name} is not true or false")
    for name, (low, high) in DEVICE_INTEGERS.items():
        value = device.get(name)
        if not (_is_integer(value) and low <= cast(int, value) <= high):
            raise fault(f"device.{name} is not an integer from {low} to {high}")
    if device["workingdist_near_mm"] >= device["workingdist_far_mm"]:
        raise fault("device: the near working distance is not less than the far one")
    if not device["support_" + kind.lower()]:
        raise fault(f"device: an {kind} frame of a device that has no {kind} use")
