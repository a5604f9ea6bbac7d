"""The noise of the virtual cameras: a seeded sequence, a switch that makes it zero, and the threads a
render uses."""
from __future__ import annotations

import ctypes

from ._library import check, function

_set_seed = function("zemb_virtual_set_seed", ctypes.c_int, ctypes.c_uint64)
_get_seed = function("zemb_virtual_get_seed", ctypes.c_int, ctypes.POINTER(ctypes.c_uint64))
_set_noise = function("zemb_virtual_set_noise", ctypes.c_int, ctypes.c_int)
_noise_enabled = function("zemb_virtual_noise_enabled", ctypes.c_int)
_set_bounce = function("zemb_virtual_set_bounce", ctypes.c_int, ctypes.c_int)
_bounce_enabled = function("zemb_virtual_bounce_enabled", ctypes.c_int)
_set_threads = function("zemb_virtual_set_render_threads", ctypes.c_int, ctypes.c_int)
_threads = function("zemb_virtual_render_threads", ctypes.c_int)


def set_seed(seed: int) -> None:
    """Restarts the noise sequence from `seed` (0 to 2**64 - 1): the same seed and the same captures give
    the same noise in every process."""
    check(_set_seed(seed))


def seed() -> int:
    """The seed the noise sequence last started from (1 at start)."""
    value = ctypes.c_uint64()
    check(_get_seed(ctypes.byref(value)))
    return value.value


def set_noise(enabled: bool) -> None:
    """False makes every capture and render noise-free (sensor noise, depth noise, reflection outliers)."""
    check(_set_noise(1 if enabled else 0))


def noise_enabled() -> bool:
    return bool(_noise_enabled())


def set_bounce(enabled: bool) -> None:
    """False leaves the light that bounces between surfaces out of the captures that follow: their
    pictures take the projector's direct light alone."""
    check(_set_bounce(1 if enabled else 0))


def bounce_enabled() -> bool:
    return bool(_bounce_enabled())


def set_render_threads(threads: int) -> None:
    """Threads working on one render, the caller's included: 1 to 64. Until set, the cores the process may
    run on, or the environment variable ZEMB_RENDER_THREADS."""
    check(_set_threads(threads))


def render_threads() -> int:
    """Threads working on one render, the caller's included."""
    return int(_threads())
