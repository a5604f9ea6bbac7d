"""The one-file form of a Frame: an .npz archive (stored, not compressed) of its arrays with a JSON
description. docs/frames.md specifies it; NumPy alone reads it (numpy.load)."""
from __future__ import annotations

import fcntl
import json
import os
import pathlib
import secrets
import stat
import zipfile
from typing import IO, Any, Callable, Union

import numpy as np

from .frame import Array, Frame

FORMAT = "zemb.frame"
VERSION = 1
# Compressed files (Frame.save(compress=True)) are version 2: every member deflated, the maps of
# SINGLE_PRECISION stored as float32 (read back as float64), and maps that hold nothing (all NaN) left
# out and listed under "absent" in the description. A version 1 reader refuses them by their version.
# Depth and confidence are float32 too: deflate gains little on the noisy low bits of float64 maps, and
# float32 keeps 1e-4 mm at a metre.
COMPRESSED_VERSION = 2
SINGLE_PRECISION = ("points", "normals", "depth", "confidence", "correspondence")
MAY_BE_ABSENT = ("normals", "correspondence")
DESCRIPTION = "description"  # the member holding the JSON description, as UTF-8 bytes (uint8)

# Every array a frame file may hold, with its dtype and its shape given by the frame's height h and
# width w (h' and w': an X2's other camera). Images are (h, w) for a mono sensor and (h, w, 3) for a colour
# one. The first group is always there.
REQUIRED = ("image", "points", "depth", "confidence", "intrinsics", "distortion", "extrinsics")
OPTIONAL = ("normals", "correspondence", "image_right", "intrinsics_right", "distortion_right",
            "extrinsics_right")
LAYOUT: dict[str, tuple[str, tuple[Union[str, int], ...]]] = {
    "image": ("uint8", ("h", "w")),
    "image_right": ("uint8", ("h'", "w'")),  # the other camera's own size
    "points": ("float64", ("h", "w", 3)),
    "normals": ("float64", ("h", "w", 3)),
    "depth": ("float64", ("h", "w")),
    "confidence": ("float64", ("h", "w")),
    "correspondence": ("float64", ("h", "w", 2)),
    "intrinsics": ("float64", (3, 3)),
    "intrinsics_right": ("float64", (3, 3)),
    "distortion": ("float64", (5,)),
    "distortion_right": ("float64", (5,)),
    "extrinsics": ("float64", (4, 4)),
    "extrinsics_right": ("float64", (4, 4)),
}
# An X2 frame holds its second camera; an X1 frame none of it.
X2_ONLY = ("correspondence", "image_right", "intrinsics_right", "distortion_right", "extrinsics_right")


class FrameFileError(ValueError):
    """A file that is not a sound frame file: damaged, truncated, or not written by Frame.save."""


def save_frame(frame: Frame, path: Union[str, "os.PathLike[str]"], compress: bool = False) -> None:
    arrays: dict[str, Array] = {}
    for name in REQUIRED + OPTIONAL:
        value = getattr(frame, name)
        if value is not None:
            arrays[name] = np.ascontiguousarray(value, dtype=LAYOUT[name][0])
    _check_layout(frame.kind, arrays, str(path))
    storage: dict[str, Any] = {}
    if compress:
        absent = [name for name in MAY_BE_ABSENT if name in arrays and not np.isfinite(arrays[name]).any()]
        arrays = {name: array.astype(np.float32) if name in SINGLE_PRECISION else array
                  for name, array in arrays.items() if name not in absent}
        storage = {"compressed": True, "absent": absent}
    description = {
        "format": FORMAT, "version": COMPRESSED_VERSION if compress else VERSION, **storage,
        "kind": frame.kind, "timestamp": frame.timestamp,
        "device": frame.device, "options": frame.options,
        **({} if frame.device_time is None else {"device_time": frame.device_time}),
        "arrays": {name: {"dtype": str(a.dtype), "shape": list(a.shape)} for name, a in arrays.items()},
    }
    text = json.dumps(description, allow_nan=False).encode()
    members: dict[str, Any] = {DESCRIPTION: np.frombuffer(text, dtype=np.uint8), **arrays}
    write = np.savez_compressed if compress else np.savez
    write_atomically(path, lambda stream: write(stream, **members))


def load_frame(path: Union[str, "os.PathLike[str]"]) -> Frame:
    where = str(path)
    try:
        with np.load(path, allow_pickle=False) as archive:
            names = set(archive.files)
            if DESCRIPTION not in names:
                raise FrameFileError(f"{where}: not a frame file (no {DESCRIPTION} member)")
            description = _description(archive[DESCRIPTION], where)
            declared = description["arrays"]
            if set(declared) != names - {DESCRIPTION}:
                raise FrameFileError(f"{where}: the arrays {sorted(names - {DESCRIPTION})} differ from the "
                                     f"described ones {sorted(declared)}")
            arrays = {name: archive[name] for name in declared}
    except FrameFileError:
        raise
    except (OSError, EOFError, ValueError, zipfile.BadZipFile, KeyError, TypeError) as error:
        if isinstance(error, FileNotFoundError):
            raise
        raise FrameFileError(f"{where}: damaged or not a frame file ({error})") from None
    for name, array in arrays.items():
        entry = declared[name]
        if str(array.dtype) != entry.get("dtype") or list(array.shape) != entry.get("shape"):
            raise FrameFileError(f"{where}: array {name} is {array.dtype} {list(array.shape)}, described as "
                                 f"{entry.get('dtype')} {entry.get('shape')}")
    if description["version"] == COMPRESSED_VERSION:
        arrays = _widened(arrays, description, where)
    _check_layout(description["kind"], arrays, where)
    return Frame(kind=description["kind"], device=description["device"], options=description["options"],
                 timestamp=float(description["timestamp"]), device_time=_number(description.get("device_time")), **arrays)


def _widened(arrays: dict[str, Array], description: dict[str, Any], where: str) -> dict[str, Array]:
    """The arrays of a compressed file as the frame holds them: single-precision maps in float64, absent
    maps all NaN (in the points' grid)."""
    absent = description.get("absent")
    if (not isinstance(absent, list) or not all(name in MAY_BE_ABSENT for name in absent)
            or set(absent) & set(arrays) or "points" not in arrays or arrays["points"].ndim != 3):
        raise FrameFileError(f"{where}: description field 'absent' is malformed")
    for name in SINGLE_PRECISION:
        if name in arrays:
            if arrays[name].dtype != np.float32:
                raise FrameFileError(f"{where}: {name} of a compressed frame is {arrays[name].dtype}, not float32")
            arrays[name] = arrays[name].astype(np.float64)
    height, width = arrays["points"].shape[:2]
    for name in absent:
        arrays[name] = np.full((height, width, 2 if name == "correspondence" else 3), np.nan)
    return arrays


def _number(value: Any) -> Any:
    return None if value is None else float(value)


def _description(member: Array, where: str) -> dict[str, Any]:
    if member.dtype != np.uint8 or member.ndim != 1:
        raise FrameFileError(f"{where}: the {DESCRIPTION} member is not UTF-8 text")
    try:
        description = json.loads(member.tobytes().decode())
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        raise FrameFileError(f"{where}: the description is not JSON ({error})") from None
    if not isinstance(description, dict) or description.get("format") != FORMAT:
        raise FrameFileError(f"{where}: not a frame file (format is not {FORMAT!r})")
    if description.get("version") not in (VERSION, COMPRESSED_VERSION):
        raise FrameFileError(f"{where}: frame file version {description.get('version')!r}; this reader "
                             f"knows versions {VERSION} and {COMPRESSED_VERSION}")
    kinds = {"kind": str, "timestamp": (int, float), "device": dict, "options": dict, "arrays": dict}
    for key, kind in kinds.items():
        if not isinstance(description.get(key), kind):  # type: ignore[arg-type]
            raise FrameFileError(f"{where}: description field {key!r} is missing or of the wrong type")
    device_time = description.get("device_time")
    if device_time is not None and (isinstance(device_time, bool) or not isinstance(device_time, (int, float))):
        raise FrameFileError(f"{where}: description field 'device_time' is not a number")
    if not all(isinstance(entry, dict) for entry in description["arrays"].values()):
        raise FrameFileError(f"{where}: description field 'arrays' is malformed")
    return description


def _check_layout(kind: str, arrays: dict[str, Array], where: str) -> None:
    """Refuses arrays that do not make a frame of `kind`: one missing, one of another dtype, or shapes
    that disagree with the points' pixel grid."""
    if kind not in ("X1", "X2"):
        raise FrameFileError(f"{where}: unknown camera kind {kind!r}")
    required = REQUIRED + (X2_ONLY if kind == "X2" else ())
    missing = [name for name in required if name not in arrays]
    extra = [name for name in arrays if name not in LAYOUT or (kind == "X1" and name in X2_ONLY)]
    if missing or extra:
        raise FrameFileError(f"{where}: an {kind} frame " + (f"lacks {missing}" if missing else f"has no {extra}"))
    points = arrays["points"]
    if points.ndim != 3:
        raise FrameFileError(f"{where}: points have shape {points.shape}, not (h, w, 3)")
    sizes = {"h": points.shape[0], "w": points.shape[1]}
    if "image_right" in arrays and arrays["image_right"].ndim >= 2:
        sizes.update({"h'": arrays["image_right"].shape[0], "w'": arrays["image_right"].shape[1]})
    for name, array in arrays.items():
        dtype, shape = LAYOUT[name]
        expected = tuple(sizes.get(d, -1) if isinstance(d, str) else d for d in shape)
        if name.startswith("image") and array.ndim == 3:
            expected += (3,)
        if str(array.dtype) != dtype or array.shape != expected:
            raise FrameFileError(f"{where}: {name} is {array.dtype} {array.shape}, expected {dtype} {expected}")


def _temporary_prefix(name: str) -> str:
    """The start of the names of the temporaries of a file named `name`: ".zemb-", the 64-bit FNV-1a hash
    of the name, "-", as the camera library names those of its own saves."""
    value = 0xCBF29CE484222325
    for byte in os.fsencode(name):
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f".zemb-{value:016x}-"


def _remove_stale_temporaries(directory: pathlib.Path, prefix: str) -> None:
    """Removes the temporaries named with `prefix` that no save holds locked: those of killed saves."""
    try:
        names = [entry.name for entry in os.scandir(directory) if entry.name.startswith(prefix)]
    except OSError:
        return  # the save itself reports what is wrong with the directory
    for name in names:
        try:
            fd = os.open(directory / name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        except OSError:
            continue
        try:
            opened = os.fstat(fd)
            if stat.S_ISREG(opened.st_mode):
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                named = os.lstat(directory / name)
                if (named.st_ino, named.st_dev) == (opened.st_ino, opened.st_dev):
                    os.unlink(directory / name)
        except OSError:
            pass  # held by a save under way, or gone already
        finally:
            os.close(fd)


def write_atomically(path: Union[str, "os.PathLike[str]"], write: Callable[[IO[bytes]], None]) -> None:
    """Runs `write` on a new file and puts it at `path` only when it succeeded: a failure or a killed
    process leaves whatever was at `path` before. The file is made unnamed (O_TMPFILE) where the file
    system allows; replacing a file names it for a moment (then renames it over the old one), and without
    unnamed files it is named throughout. Each temporary is locked for as long as it exists, so that the
    next save of the same path removes those a killed process left. Through a symbolic link the file it
    points to is replaced; an existing file keeps its permissions; a path that holds something other
    than a regular file is refused."""
    target = pathlib.Path(os.path.realpath(path))
    try:
        mode = stat.S_IMODE(os.stat(target).st_mode)
        if not stat.S_ISREG(os.stat(target).st_mode):
            raise FrameFileError(f"{path}: exists and is not a regular file")
    except FileNotFoundError:
        mode = None
    directory = target.parent
    prefix = _temporary_prefix(target.name)
    _remove_stale_temporaries(directory, prefix)
    temporary = directory / f"{prefix}{os.getpid()}-{secrets.token_hex(4)}.tmp"
    try:
        fd = os.open(directory, os.O_TMPFILE | os.O_WRONLY, 0o666)
        unnamed = True
    except (OSError, AttributeError):
        fd = os.open(temporary, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o666)
        unnamed = False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        lock = os.dup(fd)  # keeps the lock past the stream's close, until the rename
    except OSError:
        lock = None  # a file system without locks: nothing is removed as stale there either
    try:
        with os.fdopen(fd, "wb") as stream:
            if mode is not None:
                os.fchmod(stream.fileno(), mode)
            write(stream)
            stream.flush()
            if unnamed:
                # linkat(AT_SYMLINK_FOLLOW) through /proc names the unnamed file; os.link asks for that
                # flag only when given a directory descriptor.
                descriptors = os.open("/proc/self/fd", os.O_RDONLY | os.O_DIRECTORY)
                try:
                    os.link(str(stream.fileno()), temporary, src_dir_fd=descriptors, follow_symlinks=True)
                finally:
                    os.close(descriptors)
        os.replace(temporary, target)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise
    finally:
        if lock is not None:
            os.close(lock)
