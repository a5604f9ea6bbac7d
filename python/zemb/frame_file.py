"""The one-file form of a Frame: an .npz archive (stored, not compressed) of its arrays with a JSON
description. docs/frames.md specifies it; NumPy alone reads it (numpy.load)."""
from __future__ import annotations

import io
import json
import math
import os
import pathlib
import re
import secrets
import stat
import zlib
from typing import IO, Any, Callable, Mapping, Optional, TypeVar, Union, cast

import numpy as np

from .frame import Array, Frame
from .zip_layout import Member, ZipLayoutError, stored_members

FORMAT = "zemb.frame"
VERSION = 2
READS = (1, 2)  # version 1: no reference camera (the left), the other camera's arrays named *_right
DESCRIPTION = "description"  # the member holding the JSON description, as UTF-8 bytes (uint8)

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


class FrameFileError(ValueError):
    """A file that is not a sound frame file: damaged, truncated, or not written by Frame.save."""


def save_frame(frame: Frame, path: Union[str, "os.PathLike[str]"]) -> None:
    arrays: dict[str, Array] = {}
    for name in REQUIRED + OPTIONAL:
        value = getattr(frame, name)
        if value is not None:
            arrays[name] = np.ascontiguousarray(value, dtype=LAYOUT[name][0])
    where = str(path)
    _check_layout(frame.kind, arrays, where)
    description = {
        "format": FORMAT, "version": VERSION, "kind": frame.kind, "timestamp": frame.timestamp,
        "reference": frame.reference, "device": frame.device, "options": frame.options, "ranges": frame.ranges,
        "arrays": {name: {"dtype": str(a.dtype), "shape": list(a.shape)} for name, a in arrays.items()},
    }
    try:
        text = json.dumps(description, allow_nan=False).encode()
    except (TypeError, ValueError) as error:
        raise FrameFileError(f"{where}: the frame's description cannot be written ({error})") from None
    # What is saved loads again: the description passes the reader's checks before anything is written.
    _check_description(_parse(text, where), where)
    members: dict[str, Any] = {DESCRIPTION: np.frombuffer(text, dtype=np.uint8), **arrays}
    write_atomically(path, lambda stream: np.savez(stream, **members))


def load_frame(path: Union[str, "os.PathLike[str]"]) -> Frame:
    where = str(path)
    try:
        with open(path, "rb") as file:
            members = stored_members(file)
            if DESCRIPTION not in members:
                raise FrameFileError(f"{where}: not a frame file (no {DESCRIPTION} member)")
            text = _read(file, DESCRIPTION, members[DESCRIPTION], where)
            if text.dtype != np.uint8 or text.ndim != 1:
                raise FrameFileError(f"{where}: the {DESCRIPTION} member is not UTF-8 text")
            description = _check_description(_parse(text.tobytes(), where), where)
            declared = description["arrays"]
            if set(declared) != set(members) - {DESCRIPTION}:
                raise FrameFileError(f"{where}: the arrays {sorted(set(members) - {DESCRIPTION})} differ from the "
                                     f"described ones {sorted(declared)}")
            headers = {name: _npy_header(file, name, members[name], where) for name in declared}
            for name, (dtype, shape, _) in headers.items():
                entry = declared[name]
                if dtype.name != entry["dtype"] or list(shape) != entry["shape"]:
                    raise FrameFileError(f"{where}: array {name} is {dtype.name} {list(shape)}, described as "
                                         f"{entry['dtype']} {entry['shape']}")
            # Shapes are checked before any array is read: what is allocated is what the layout allows and
            # the file holds (each member's size was checked against its header).
            _check_layout(description["kind"], {name: _Shape(*h[:2]) for name, h in _renamed(headers,
                          description).items()}, where)
            arrays = {name: _read(file, name, members[name], where, headers[name]) for name in declared}
    except ZipLayoutError as error:
        raise FrameFileError(f"{where}: damaged: {error}") from None
    except FileNotFoundError:
        raise
    except OSError as error:
        raise FrameFileError(f"{where}: cannot be read ({error})") from None
    arrays = _renamed(arrays, description)
    _check_calibration(arrays, where)
    return Frame(kind=description["kind"], device=description["device"], options=description["options"],
                 timestamp=float(description["timestamp"]), reference=description["reference"],
                 ranges=description["ranges"], **arrays)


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


# A .npy header exactly as NumPy writes it for the two dtypes frames use.
NPY_MAGIC = b"\x93NUMPY"
EXTENT = rb"(?:0|[1-9][0-9]{0,9})"
NPY_HEADER = re.compile(rb"\{'descr': '(<f8|\|u1)', 'fortran_order': False, 'shape': \((|" + EXTENT + rb",|" + EXTENT +
                        rb"(?:, " + EXTENT + rb"){1,7})\), \} *\n")
DTYPES: dict[bytes, np.dtype[Any]] = {b"<f8": np.dtype("<f8"), b"|u1": np.dtype("|u1")}


Header = tuple[np.dtype[Any], tuple[int, ...], int]  # dtype, shape, and the bytes before the data
MAX_HEADER = 1 << 16  # NumPy writes a few hundred bytes


def _npy_header(file: IO[bytes], name: str, member: Member, where: str) -> Header:
    """The member's dtype, shape and header length; FrameFileError unless its size is exactly that of the
    header and the data it describes."""
    file.seek(member.offset)
    lead = file.read(min(12, member.size))
    if len(lead) < 10 or lead[:6] != NPY_MAGIC or lead[6] not in (1, 2) or lead[7] != 0:
        raise FrameFileError(f"{where}: member {name} is not a .npy array of version 1 or 2")
    start = 10 if lead[6] == 1 else 12
    if len(lead) < start:
        raise FrameFileError(f"{where}: member {name} ends in its header")
    length = int.from_bytes(lead[8:start], "little")
    if length > MAX_HEADER or start + length > member.size:
        raise FrameFileError(f"{where}: member {name} has a header of {length} bytes")
    file.seek(member.offset + start)
    text = file.read(length)
    match = NPY_HEADER.fullmatch(text)
    if not match:
        raise FrameFileError(f"{where}: member {name} has a header NumPy does not write: {text[:80]!r}")
    dtype = DTYPES[match.group(1)]
    shape = tuple(int(extent) for extent in (match.group(2) or b"").replace(b",", b" ").split())
    data = dtype.itemsize * math.prod(shape)
    if start + length + data != member.size:
        raise FrameFileError(f"{where}: member {name} holds {member.size - start - length} bytes of data where its "
                             f"header describes {data}")
    return dtype, shape, start + length


def _read(file: IO[bytes], name: str, member: Member, where: str, header: Optional[Header] = None) -> Array:
    """The member's array, read once into memory of its size; the member's CRC-32 is checked."""
    dtype, shape, skip = header or _npy_header(file, name, member, where)
    file.seek(member.offset)
    crc = zlib.crc32(file.read(skip))
    data = bytearray(member.size - skip)
    if cast(io.BufferedReader, file).readinto(data) != len(data) or zlib.crc32(data, crc) != member.crc:
        raise FrameFileError(f"{where}: damaged: member {name} fails its CRC-32")
    return np.frombuffer(data, dtype=dtype).reshape(shape)


# The description: strict JSON (no NaN or infinities, no lone surrogates, nesting bounded) with the fields
# of the format, each of its type.
MAX_DEPTH = 16


def _parse(text: bytes, where: str) -> Any:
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


def _check_description(description: Any, where: str) -> dict[str, Any]:
    def fault(what: str) -> FrameFileError:
        return FrameFileError(f"{where}: description: {what}")

    if not isinstance(description, dict) or description.get("format") != FORMAT:
        raise FrameFileError(f"{where}: not a frame file (format is not {FORMAT!r})")
    version = description.get("version")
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
    for name, entry in description["arrays"].items():
        if not (isinstance(entry, dict) and isinstance(entry.get("dtype"), str) and isinstance(entry.get("shape"), list)
                and all(_is_integer(extent) for extent in entry["shape"])):
            raise fault(f"arrays.{name} is not {{\"dtype\": text, \"shape\": [integers]}}")
    if version == 1:
        description.update(reference="left" if description["kind"] == "X2" else None, ranges={})
    expected = ("left", "right") if description["kind"] == "X2" else (None,)
    if description.get("reference", 0) not in expected:
        raise fault(f"reference is {description.get('reference', 'missing')!r}, not one of {expected}")
    _check_ranges(description.get("ranges"), fault)
    _check_device(description["device"], description["kind"], fault)
    return description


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


SENSOR_SIDE = (16, 8192)  # pixels a side of a sensor's image and maps


def _check_layout(kind: str, arrays: Mapping[str, Any], where: str) -> None:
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
    if "image_partner" in arrays and arrays["image_partner"].ndim >= 2:
        sizes.update({"h'": arrays["image_partner"].shape[0], "w'": arrays["image_partner"].shape[1]})
    for name, array in arrays.items():
        dtype, shape = LAYOUT[name]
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


def write_atomically(path: Union[str, "os.PathLike[str]"], write: Callable[[IO[bytes]], None]) -> None:
    """Runs `write` on a new file and puts it at `path` only when it succeeded: a failure or a killed
    process leaves whatever was at `path` before. The file is made unnamed (O_TMPFILE) where the file
    system allows, so an interrupted write leaves nothing behind either. Through a symbolic link the
    file it points to is replaced; an existing file keeps its permissions; a path that holds something
    other than a regular file is refused."""
    target = pathlib.Path(os.path.realpath(path))
    try:
        mode = stat.S_IMODE(os.stat(target).st_mode)
        if not stat.S_ISREG(os.stat(target).st_mode):
            raise FrameFileError(f"{path}: exists and is not a regular file")
    except FileNotFoundError:
        mode = None
    directory = target.parent
    temporary = directory / f".{target.name}.{secrets.token_hex(6)}.tmp"
    try:
        fd = os.open(directory, os.O_TMPFILE | os.O_WRONLY, 0o666)
        unnamed = True
    except (OSError, AttributeError):
        fd = os.open(temporary, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o666)
        unnamed = False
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
