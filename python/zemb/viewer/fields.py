"""Values typed into the page, checked where they are used. The page sends a field's value with every
keystroke, before the field's own limits apply, so a value is only a request: a number field may hold
anything a keyboard makes. Whole numbers are typed into text fields: a number field of whole numbers
drops the characters it does not expect (2.5 becomes 25, 1e2 becomes 12), and the viewer would use the
wrong number without a word."""
from __future__ import annotations

import math
import re
from typing import Any

WHOLE_NUMBER = re.compile(r"[+-]?[0-9]+")
SHOWN_AT_MOST = 24  # characters of a refused value quoted back


def typed(text: Any) -> str:
    shown = str(text).strip()
    return repr(shown if len(shown) <= SHOWN_AT_MOST else shown[:SHOWN_AT_MOST] + "...")


def whole_number_or_text(text: Any) -> Any:
    """A whole number's text as int; anything else as it was typed, for the checks to refuse by name."""
    if isinstance(text, int) and not isinstance(text, bool):
        return text
    stripped = str(text).strip()
    return int(stripped) if WHOLE_NUMBER.fullmatch(stripped) else stripped


def whole_number(text: Any, label: str, low: int, high: int) -> int:
    """The whole number typed as `text`, from `low` to `high`; ValueError names the field otherwise."""
    value = whole_number_or_text(text)
    if not isinstance(value, int):
        raise ValueError(f"{label} must be a whole number, not {typed(text)}")
    if not low <= value <= high:
        raise ValueError(f"{label} must be from {low:,} to {high:,}, not {value:,}")
    return value


def number(value: Any, label: str, low: float, high: float) -> float:
    """A number field's value, from `low` to `high`; ValueError names the field otherwise."""
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise ValueError(f"{label} must be a number, not {typed(value)}")
    if not low <= value <= high:
        raise ValueError(f"{label} must be from {low:g} to {high:g}, not {value:g}")
    return float(value)
