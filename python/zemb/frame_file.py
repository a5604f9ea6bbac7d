"""The one-file form of a Frame: an .npz archive of its arrays with a JSON description, stored as
numpy.savez writes it or, compressed, as numpy.savez_compressed does. docs/frames.md specifies it; NumPy
alone reads it (numpy.load)."""
from __future__ import annotations

import fcntl
import json
import os
import pathlib
import secrets
import stat
from typing import IO, Any, Callable, Mapping, Sequence, TypeVar, Union

import numpy as np
import numpy.typing as npt

from .frame_description import FORMAT, MAY_BE_ABSENT, VERSION, FrameFileError, check_description, parse
from .npy_members import MemberError, header, read
from .zip_layout import ZipLayoutError, members_of

# The file knows a frame by its fields (Frame's own names), so that Frame can use this module without
# this module using Frame.
Array = npt.NDArray[Any]
Fields = dict[str, Any]

__all__ = ["FrameFileError", "load_frame", "save_frame", "write_atomically"]

DESCRIPTION = "description"  # the member holding the JSON description, as UTF-8 bytes (uint8)
MAX_DESCRIPTION = 1 << 20    # bytes of its member: a few kilobytes are written

# Every array a frame file may hold, with its dtype and its shape given by the frame's height h and
# width w (h' and w': an X2's other camera). Images are (h, w) for a mono sensor and (h, w, 3) for a colour
# one. The first group is always there.
REQUIRED = ("image", "points", "depth", "confidence", "intrinsics", "distortion", "extrinsics")
OPTIONAL = ("normals", "correspondence", "image_partner", "intrinsics_partner", "distortion_partner",
            "extrinsics_partner")
LAYOUT: dict[str, tuple[str, tuple[Union[str, int], ...]]] = {
    "image": ("uint8", ("h", "w")),
    "image_partner": ("uint8", ("h'", "w'")),  # the other camera's own size
    "points": ("float64", ("h", "w", 3)),
    "normals": ("float64", ("h", "w", 3)),
    "depth": ("float64", ("h", "w")),
    "confidence": ("float64", ("h", "w")),
    "correspondence": ("float64", ("h", "w", 2)),
    "intrinsics": ("float64", (3, 3)),
    "intrinsics_partner": ("float64", (3, 3)),
    "distortion": ("float64", (5,)),
    "distortion_partner": ("float64", (5,)),
    "extrinsics": ("float64", (4, 4)),
    "extrinsics_partner": ("float64", (4, 4)),
}
# An X2 frame holds its second camera; an X1 frame none of it.
X2_ONLY = ("correspondence", "image_partner", "intrinsics_partner", "distortion_partner", "extrinsics_partner")
VERSION_1_NAMES = {name.replace("_partner", "_right"): name for name in X2_ONLY if name.endswith("_partner")}
# A compressed file holds the maps in float32 (read back as float64), every member deflated, and leaves
# out the maps of MAY_BE_ABSENT that hold nothing (all NaN), listing them under "absent". Depth and
# confidence are float32 too: deflate gains little on the noisy low bits of float64 maps, and float32
# keeps 1e-4 mm at a metre.
SINGLE_PRECISION = ("points", "normals", "depth", "confidence", "correspondence")


def save_frame(frame: Fields, path: Union[str, "os.PathLike[str]"], compress: bool = False) -> None:
    """Writes the frame whose fields are `frame` to `path`."""
    arrays: dict[str, Array] = {}
    for name in REQUIRED + OPTIONAL:
        value = frame[name]
        if value is not None:
            arrays[name] = np.ascontiguousarray(value, dtype=LAYOUT[name][0])
    where = str(path)
    _check_layout(frame["kind"], arrays, where)
    absent: list[str] = []
    if compress:
        absent = [name for name in MAY_BE_ABSENT if name in arrays and not np.isfinite(arrays[name]).any()]
        arrays = {name: array.astype(np.float32) if name in SINGLE_PRECISION else array
                  for name, array in arrays.items() if name not in absent}
    description = {
        "format": FORMAT, "version": VERSION, "kind": frame["kind"], "timestamp": frame["timestamp"],
        **({} if frame["device_time"] is None else {"device_time": frame["device_time"]}),
        "reference": frame["reference"], "device": frame["device"], "options": frame["options"], "ranges": frame["ranges"],
        "compressed": compress, "absent": absent,
        "arrays": {name: {"dtype": str(a.dtype), "shape": list(a.shape)} for name, a in arrays.items()},
    }
    try:
        text = json.dumps(description, allow_nan=False).encode()
    except (TypeError, ValueError) as error:
        raise FrameFileError(f"{where}: the frame's description cannot be written ({error})") from None
    # What is saved loads again: the description passes the reader's checks before anything is written.
    check_description(parse(text, where), where)
    members: dict[str, Any] = {DESCRIPTION: np.frombuffer(text, dtype=np.uint8), **arrays}
    write = np.savez_compressed if compress else np.savez
    write_atomically(path, lambda stream: write(stream, **members))


def load_frame(path: Union[str, "os.PathLike[str]"]) -> Fields:
    """The fields of the frame in the file at `path`."""
    where = str(path)
    try:
        with open(path, "rb") as file:
            members = members_of(file)
            if DESCRIPTION not in members:
                raise FrameFileError(f"{where}: not a frame file (no {DESCRIPTION} member)")
            if members[DESCRIPTION].size > MAX_DESCRIPTION:
                raise FrameFileError(f"{where}: a description of {members[DESCRIPTION].size} bytes, beyond the "
                                     f"{MAX_DESCRIPTION} a frame file may hold")
            text = read(file, DESCRIPTION, members[DESCRIPTION], header(file, DESCRIPTION, members[DESCRIPTION]))
            if text.dtype != np.uint8 or text.ndim != 1:
                raise FrameFileError(f"{where}: the {DESCRIPTION} member is not UTF-8 text")
            description = check_description(parse(text.tobytes(), where), where)
            compressed = description["compressed"]
            if any(member.deflated != compressed for member in members.values()):
                raise FrameFileError(f"{where}: " + ("a compressed frame file with a stored member" if compressed else
                                                     "a deflated member in a frame file not described as compressed"))
            declared = description["arrays"]
            if set(declared) != set(members) - {DESCRIPTION}:
                raise FrameFileError(f"{where}: the arrays {sorted(set(members) - {DESCRIPTION})} differ from the "
                                     f"described ones {sorted(declared)}")
            headers = {name: header(file, name, members[name]) for name in declared}
            for name, (dtype, shape, _) in headers.items():
                entry = declared[name]
                if dtype.name != entry["dtype"] or list(shape) != entry["shape"]:
                    raise FrameFileError(f"{where}: array {name} is {dtype.name} {list(shape)}, described as "
                                         f"{entry['dtype']} {entry['shape']}")
            # Shapes are checked before any array is read or inflated: what is allocated is what the layout
            # allows and each member's header declares (its size checked against the file's in the layout).
            _check_layout(description["kind"], {name: _Shape(*h[:2]) for name, h in _renamed(headers,
                          description).items()}, where, compressed, description["absent"])
            arrays = {name: read(file, name, members[name], headers[name]) for name in declared}
    except (ZipLayoutError, MemberError) as error:
        raise FrameFileError(f"{where}: damaged: {error}") from None
    except FileNotFoundError:
        raise
    except OSError as error:
        raise FrameFileError(f"{where}: cannot be read ({error})") from None
    arrays = _renamed(arrays, description)
    _check_calibration(arrays, where)
    device_time = description.get("device_time")
    return dict(kind=description["kind"], device=description["device"], options=description["options"],
                timestamp=float(description["timestamp"]), reference=description["reference"],
                ranges=description["ranges"], device_time=None if device_time is None else float(device_time),
                **_widened(arrays, description["absent"]))


class _Shape:
    """An array's dtype and shape, enough for the layout check before the array is read."""

    def __init__(self, dtype: np.dtype[Any], shape: tuple[int, ...]) -> None:
        self.dtype, self.shape, self.ndim = dtype, shape, len(shape)


T = TypeVar("T")


def _renamed(arrays: dict[str, T], description: dict[str, Any]) -> dict[str, T]:
    """The arrays by this version's names: version 1 named the other camera's arrays *_right (and a
    *_partner name is none of its arrays)."""
    if description["version"] != 1:
        return arrays
    return {VERSION_1_NAMES.get(name, name + " (not of version 1)" if name in VERSION_1_NAMES.values() else name): value
            for name, value in arrays.items()}


def _widened(arrays: dict[str, Array], absent: list[str]) -> dict[str, Array]:
    """The arrays as a frame holds them: a compressed file's float32 maps in float64, its absent maps all
    NaN in the points' grid."""
    arrays = {name: array.astype(np.float64) if array.dtype == np.float32 else array for name, array in arrays.items()}
    height, width = arrays["points"].shape[:2]
    for name in absent:
        arrays[name] = np.full((height, width, 2 if name == "correspondence" else 3), np.nan)
    return arrays


SENSOR_SIDE = (16, 8192)  # pixels a side of a sensor's image and maps


def _check_layout(kind: str, arrays: Mapping[str, Any], where: str, compressed: bool = False,
                  absent: Sequence[str] = ()) -> None:
    """Refuses arrays that do not make a frame of `kind`: one missing (and not listed as absent), one of
    another dtype (float32 maps in a compressed file), or shapes that disagree with the points' pixel
    grid."""
    if kind not in ("X1", "X2"):
        raise FrameFileError(f"{where}: unknown camera kind {kind!r}")
    required = REQUIRED + (X2_ONLY if kind == "X2" else ())
    missing = [name for name in required if name not in arrays and name not in absent]
    extra = [name for name in arrays if name not in LAYOUT or (kind == "X1" and name in X2_ONLY) or name in absent]
    if missing or extra:
        raise FrameFileError(f"{where}: an {kind} frame " + (f"lacks {missing}" if missing else f"has no {extra}"))
    points = arrays["points"]
    if points.ndim != 3:
        raise FrameFileError(f"{where}: points have shape {points.shape}, not (h, w, 3)")
    sizes = {"h": points.shape[0], "w": points.shape[1]}
    if "image_partner" in arrays and arrays["image_partner"].ndim >= 2:
        sizes.update({"h'": arrays["image_partner"].shape[0], "w'": arrays["image_partner"].shape[1]})
    for name, array in arrays.items():
        dtype, shape = LAYOUT[name]
        if compressed and name in SINGLE_PRECISION:
            dtype = "float32"
        expected = tuple(sizes.get(d, -1) if isinstance(d, str) else d for d in shape)
        if name.startswith("image") and array.ndim == 3:
            expected += (3,)
        if str(array.dtype) != dtype or array.shape != expected:
            raise FrameFileError(f"{where}: {name} is {array.dtype} {array.shape}, expected {dtype} {expected}")
    if not all(SENSOR_SIDE[0] <= side <= SENSOR_SIDE[1] for side in sizes.values()):
        raise FrameFileError(f"{where}: a camera of {sizes} is outside the {SENSOR_SIDE[0]} to {SENSOR_SIDE[1]} "
                             f"pixels a side a sensor has")


def _check_calibration(arrays: dict[str, Array], where: str) -> None:
    for name in ("intrinsics", "intrinsics_partner"):
        if name in arrays and not (arrays[name][0, 0] > 0 and arrays[name][1, 1] > 0):
            raise FrameFileError(f"{where}: {name}: fx and fy must be positive")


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
