"""Capture option records as plain dictionaries, and back."""
from __future__ import annotations

import functools
from typing import Any, Optional, Union

import PyZemb

from . import option_table

CaptureOptions = Union[PyZemb.X1_CaptureOptions, PyZemb.X2_CaptureOptions]
# What the calls that capture take as options: a record, its dictionary, or None for the camera's own.
OptionsArgument = Union[CaptureOptions, dict[str, Any], None]


def _accessor_stem(name: str) -> str:
    """hdr_gain_content -> HDRGainContent: the stem of the record's GetHDRGainContent / SetHDRGainContent."""
    return "HDR" + "".join(word.capitalize() for word in name.split("_")[1:])


@functools.lru_cache(maxsize=None)
def hdr_lists() -> tuple[dict[str, str], int]:
    """The per-exposure HDR lists, which the records expose through accessors rather than properties: the
    members of the option table with more than one entry (the same for both kinds) as dictionary key ->
    accessor stem, and their number of entries."""
    lists = [option for option in option_table.options("X1") if option["entries"] > 1]
    return {option["name"]: _accessor_stem(option["name"]) for option in lists}, lists[0]["entries"]

ROI_FIELDS = ("x", "y", "width", "height")


def _fields(record: CaptureOptions) -> list[str]:
    return [name for name, member in vars(type(record)).items() if isinstance(member, property)]


def _is_enum(value: Any) -> bool:
    return hasattr(type(value), "__members__")


def options_to_dict(record: CaptureOptions) -> dict[str, Any]:
    """Every member of a capture option record: numbers and flags as they are, enumerations as their
    integer values, the region as {"x", "y", "width", "height"}, the HDR lists as lists of three."""
    result: dict[str, Any] = {}
    for name in _fields(record):
        value = getattr(record, name)
        if isinstance(value, PyZemb.ROI):
            result[name] = {field: getattr(value, field) for field in ROI_FIELDS}
        elif _is_enum(value):
            result[name] = int(value)
        else:
            result[name] = value
    lists, entries = hdr_lists()
    for key, stem in lists.items():
        getter = getattr(record, "Get" + stem)
        result[key] = [getter(i) for i in range(entries)]
    return result


def options_from_dict(kind: str, values: dict[str, Any]) -> CaptureOptions:
    """The record of camera kind `kind` ("X1" or "X2") holding `values` (as options_to_dict gives them);
    members missing from `values` keep their defaults. An unknown member, or a value the record refuses,
    raises ValueError naming it."""
    record: CaptureOptions = PyZemb.X1_CaptureOptions() if kind == "X1" else PyZemb.X2_CaptureOptions()
    fields = set(_fields(record))
    lists = hdr_lists()[0]
    for name, value in values.items():
        try:
            if name in lists:
                setter = getattr(record, "Set" + lists[name])
                getter = getattr(record, "Get" + lists[name])
                for i, entry in enumerate(value):
                    # The setters refuse some values the record holds by default (X1 scan times of 1):
                    # those stay as they are.
                    if getter(i) != entry and not setter(i, entry):
                        raise ValueError(f"entry {i} is {entry!r}, outside what the record accepts")
            elif name not in fields:
                raise ValueError(f"{kind} capture options have no member {name}")
            elif name == "roi":
                setattr(record, name, PyZemb.ROI(*(int(value[field]) for field in ROI_FIELDS)))
            else:
                current = getattr(record, name)
                setattr(record, name, type(current)(value) if _is_enum(current) else value)
        except (TypeError, KeyError) as error:
            raise ValueError(f"{kind} capture option {name}: {value!r} does not fit ({error})") from None
        except ValueError as error:
            raise ValueError(f"{kind} capture option {name}: {error}") from None
    return record


def as_options(kind: str, options: OptionsArgument) -> Optional[CaptureOptions]:
    """`options` as the record of camera kind `kind`: a record of that kind as it is, a dictionary through
    options_from_dict, None as None. TypeError for a record of the other kind."""
    if options is None or isinstance(options, dict):
        return None if options is None else options_from_dict(kind, options)
    expected = PyZemb.X1_CaptureOptions if kind == "X1" else PyZemb.X2_CaptureOptions
    if not isinstance(options, expected):
        raise TypeError(f"an {kind} camera takes {expected.__name__}, not {type(options).__name__}")
    return options
