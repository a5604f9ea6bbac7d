"""One corpus of frame files, sound and damaged, plain and compressed, that zemb's Frame.load and the
virtual library's replay reader must judge alike: the named cases each break one rule of the format (or
keep to it at its edge), the seeded ones flip, cut and insert bytes, mostly where the archive's structure
is."""
import functools
import io
import json
import os
import random
import struct
import tempfile
import warnings
import zipfile
import zlib

import numpy as np

import zemb

HEIGHT, WIDTH = 16, 20
PARTNER = (18, 22)  # the other camera's image: a size of its own
DEVICE = {"name": "Zemb X2 Pro", "sn": "ZX2P2011B042", "factroydate": "2020-11-02", "port": "192.168.10.42",
          "type": 2, "boardmodel": 7, "cameraid": 3, "support_x1": True, "support_x2": True,
          "support_extra": False, "support_protective_cover": True, "support_color": 13,
          "support_capture_mode": 31, "workingdist_near_mm": 500, "workingdist_far_mm": 1500}
RANGES = {"exposure_time": [2, 200], "gain": [0.0, 24.0], "gamma": [0.1, 4.0]}


def sound_frame():
    """A small X2 frame measured in its right camera's frame, with every array a frame may hold."""
    rng = np.random.default_rng(29)
    maps = lambda *extra: rng.uniform(-1.0, 1.0, (HEIGHT, WIDTH) + extra)  # noqa: E731
    points = maps(3) + [0, 0, 800]
    points[:3] = np.nan
    matrix = np.array([[1200.0, 0, WIDTH / 2], [0, 1200.0, HEIGHT / 2], [0, 0, 1]])
    pose = np.eye(4)
    pose[0, 3] = 120.0
    return zemb.Frame(
        kind="X2", reference="right", image=rng.integers(0, 255, (HEIGHT, WIDTH), dtype=np.uint8),
        image_partner=rng.integers(0, 255, PARTNER + (3,), dtype=np.uint8), points=points, normals=maps(3),
        depth=maps(), confidence=maps(), correspondence=maps(2), intrinsics=matrix, distortion=np.zeros(5),
        extrinsics=pose, intrinsics_partner=matrix, distortion_partner=np.full(5, 0.01), extrinsics_partner=np.eye(4),
        device=dict(DEVICE), options={"exposure_time_3d": 11}, ranges=json.loads(json.dumps(RANGES)),
        timestamp=1765833600.25, device_time=812.5)


def saved(frame, compress=False):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "frame.npz")
        frame.save(path, compress=compress)
        with open(path, "rb") as stream:
            return stream.read()


@functools.lru_cache(maxsize=None)
def sound_bytes():
    """The sound frame as Frame.save writes it."""
    return saved(sound_frame())


@functools.lru_cache(maxsize=None)
def compressed_bytes():
    """The sound frame as Frame.save(compress=True) writes it: every array stored, none left out."""
    return saved(sound_frame(), compress=True)


def compressed_without(*maps):
    """The sound frame compressed with `maps` holding nothing, so left out."""
    def make():
        frame = sound_frame()
        for name in maps:
            setattr(frame, name, np.full_like(getattr(frame, name), np.nan))
        return saved(frame, compress=True)
    return make


def members_of(data):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        return {info.filename[:-4]: archive.read(info) for info in archive.infolist()}


def zipped(members, compression=zipfile.ZIP_STORED, stored=()):
    """An archive of `members` (.npy bytes by name) as zipfile writes it; the members named in `stored`
    stored whatever `compression` is."""
    stream = io.BytesIO()
    with zipfile.ZipFile(stream, "w", compression) as archive:
        for name, value in members.items():
            archive.writestr(name if "." in name else name + ".npy", value,
                             zipfile.ZIP_STORED if name in stored else compression)
    return stream.getvalue()


def raw_zip(entries):
    """An archive written field by field, so that it may lie: each entry is (name, the data as it lies in
    the file, method, CRC-32, the size it claims to inflate to)."""
    local, central = bytearray(), bytearray()
    for name, data, method, crc, size in entries:
        encoded = name.encode()
        central += struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 0, method, 0, 33, crc, len(data), size,
                               len(encoded), 0, 0, 0, 0, 0, len(local)) + encoded
        local += struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0, method, 0, 33, crc, len(data), size, len(encoded),
                             0) + encoded + data
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, len(entries), len(entries), len(central), len(local), 0)
    return bytes(local + central + end)


def deflate(data):
    packer = zlib.compressobj(6, zlib.DEFLATED, -zlib.MAX_WBITS)
    return packer.compress(data) + packer.flush()


def compressed_lying(name, pack):
    """The compressed sound file with member `name` rewritten by `pack(npy bytes)` into (the data in the
    file, the size it claims), its CRC-32 the true bytes'."""
    def make():
        entries = []
        for member, value in members_of(compressed_bytes()).items():
            data, size = pack(value) if member == name else (deflate(value), len(value))
            entries.append((member + ".npy", data, zipfile.ZIP_DEFLATED, zlib.crc32(value), size))
        return raw_zip(entries)
    return make


def compressed_with(change):
    """The compressed sound file with its members and description changed by `change(members,
    description dict)`, zipped deflated again."""
    def make():
        members = members_of(compressed_bytes())
        description = json.loads(np.load(io.BytesIO(members["description"])).tobytes())
        change(members, description)
        members["description"] = npy(np.frombuffer(json.dumps(description).encode(), np.uint8))
        return zipped(members, zipfile.ZIP_DEFLATED)
    return make


def flipped_in_member(data, name, at=0.5):
    """`data` with one bit flipped inside member `name`'s data as it lies in the file."""
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        info = archive.getinfo(name + ".npy")
    changed = bytearray(data)
    local_extra = struct.unpack_from("<H", data, info.header_offset + 28)[0]
    start = info.header_offset + 30 + len(info.filename) + local_extra
    changed[start + int(info.compress_size * at)] ^= 0x10
    return bytes(changed)


def npy(array):
    stream = io.BytesIO()
    np.save(stream, np.asarray(array))
    return stream.getvalue()


def with_description(change):
    """The sound file with its description changed by `change(description dict)` (or replaced by the
    bytes it returns)."""
    def make():
        members = members_of(sound_bytes())
        description = json.loads(np.load(io.BytesIO(members["description"])).tobytes())
        result = change(description)
        text = result if isinstance(result, bytes) else json.dumps(description).encode()
        members["description"] = npy(np.frombuffer(text, np.uint8))
        return zipped(members)
    return make


def with_members(change):
    def make():
        members = members_of(sound_bytes())
        change(members)
        return zipped(members)
    return make


def set_in(path, value):
    def change(description):
        target = description
        for key in path[:-1]:
            target = target[key]
        target[path[-1]] = value
    return change


def raw_text(transform):
    """The description's JSON text rewritten as bytes by `transform(text)`."""
    def change(description):
        return transform(json.dumps(description).encode())
    return change


def in_header(data, old, new):
    """The .npy bytes `data` with `old` replaced by `new` in the header text, its padding before the
    newline shortened or lengthened to keep the length the header's lead gives."""
    end = data.index(b"\n")
    text = data[:end].replace(old, new, 1)
    padding = end - len(text)
    text = text + b" " * padding if padding >= 0 else text[:padding]
    return text + data[end:]


def header_replaced(name, old, new):
    def change(members):
        members[name] = in_header(members[name], old, new)
    return change


def nested(depth):
    value = 0
    for _ in range(depth):
        value = [value]
    return value


NAMED = {
    "sound": sound_bytes,
    "deflated members": lambda: zipped(members_of(sound_bytes()), zipfile.ZIP_DEFLATED),
    "compressed": compressed_bytes,
    "compressed without correspondence": compressed_without("correspondence"),
    "compressed without normals or correspondence": compressed_without("normals", "correspondence"),
    "compressed with a stored member": lambda: zipped(members_of(compressed_bytes()), zipfile.ZIP_DEFLATED, {"depth"}),
    "compressed with its description stored": lambda: zipped(members_of(compressed_bytes()), zipfile.ZIP_DEFLATED,
                                                             {"description"}),
    "compressed stored throughout": lambda: zipped(members_of(compressed_bytes())),
    "compressed false with float32 maps": compressed_with(lambda m, d: d.update(compressed=False)),
    "compressed with float64 points": compressed_with(lambda m, d: (
        m.update(points=npy(sound_frame().points)), d["arrays"]["points"].update(dtype="float64"))),
    "compressed with a float32 image": compressed_with(lambda m, d: (
        m.update(image=npy(sound_frame().image.astype(np.float32))), d["arrays"]["image"].update(dtype="float32"))),
    "compressed with float32 intrinsics": compressed_with(lambda m, d: (
        m.update(intrinsics=npy(sound_frame().intrinsics.astype(np.float32))),
        d["arrays"]["intrinsics"].update(dtype="float32"))),
    "compressed 1": compressed_with(lambda m, d: d.update(compressed=1)),
    "no compressed field": compressed_with(lambda m, d: d.pop("compressed")),
    "no absent field": compressed_with(lambda m, d: d.pop("absent")),
    "absent a text": compressed_with(lambda m, d: d.update(absent="correspondence")),
    "absent but stored": compressed_with(lambda m, d: d.update(absent=["correspondence"])),
    "absent named twice": compressed_with(lambda m, d: (
        m.pop("correspondence"), d["arrays"].pop("correspondence"), d.update(absent=["correspondence"] * 2))),
    "absent points": compressed_with(lambda m, d: (m.pop("points"), d["arrays"].pop("points"),
                                                   d.update(absent=["points"]))),
    "missing and not listed absent": compressed_with(lambda m, d: (m.pop("correspondence"),
                                                                   d["arrays"].pop("correspondence"))),
    "absent in a plain file": with_description(set_in(["absent"], ["normals"])),
    "a damaged deflate stream": lambda: flipped_in_member(compressed_bytes(), "points"),
    "a damaged deflate stream at its start": lambda: flipped_in_member(compressed_bytes(), "depth", 0.0),
    "a damaged deflated description": lambda: flipped_in_member(compressed_bytes(), "description"),
    "a deflate stream inflating beyond its size": compressed_lying(
        "points", lambda value: (deflate(value + b"\0" * 8), len(value))),
    "a deflate stream inflating to 100 MB in a small size": compressed_lying(
        "points", lambda value: (deflate(value + bytes(100 << 20)), len(value))),
    "a deflate stream ending early": compressed_lying("depth", lambda value: (deflate(value[:-8]), len(value))),
    "a deflate stream cut short": compressed_lying("depth", lambda value: (deflate(value)[:-3], len(value))),
    "bytes after a deflate stream": compressed_lying("depth", lambda value: (deflate(value) + b"\0" * 4, len(value))),
    "a member claiming more than deflate gives": compressed_lying(
        "distortion", lambda value: (deflate(value), 1033 * len(deflate(value)))),
    "a compressed header declaring 240 GB": compressed_with(lambda m, d: m.update(
        points=in_header(m["points"], b"(16, 20, 3)", b"(100000, 100000, 3)"))),
    "an X1 frame with its correspondence absent": lambda: _compressed_x1(absent=["correspondence"]),
    "an X1 frame with its normals absent": lambda: _compressed_x1(absent=["normals"]),
    "version 2 of compressed files": lambda: _version_2_compressed(),
    "version 2 of reference cameras": with_description(set_in(["version"], 2)),
    "a member that is not an array": with_members(lambda m: m.update({"notes.txt": b"hello"})),
    "a member named twice": lambda: _duplicate_member(),
    "description of floats": with_members(lambda m: m.update(description=npy(np.zeros(3)))),
    "NaN in the description": with_description(raw_text(lambda t: t.replace(b"1765833600.25", b"NaN"))),
    "Infinity in the options": with_description(set_in(["options", "x"], float("inf"))),
    "a number too large for a double": with_description(raw_text(lambda t: t.replace(b"1765833600.25", b"1e400"))),
    "an integer of 400 digits": with_description(raw_text(lambda t: t.replace(b"1765833600.25", b"1" * 400))),
    "an integer beyond 64 bits": with_description(raw_text(lambda t: t.replace(b"1765833600.25", b"1" * 25))),
    "an integer of 5000 digits": with_description(raw_text(lambda t: t.replace(b"1765833600.25", b"1" * 5000))),
    "a byte order mark": with_description(raw_text(lambda t: b"\xef\xbb\xbf" + t)),
    "a lone surrogate": with_description(raw_text(lambda t: t.replace(b'"ZX2P2011B042"', b'"\\ud800x"'))),
    "not UTF-8": with_description(raw_text(lambda t: t.replace(b"Zemb X2 Pro", b"Zemb \xff2 Pro"))),
    "nested 16 deep": with_description(set_in(["options", "deep"], nested(14))),
    "nested 17 deep": with_description(set_in(["options", "deep"], nested(15))),
    "nested 200000 deep": with_description(raw_text(lambda t: t[:-1] + b', "deep": ' + b"[" * 200000 + b"]" * 200000 +
                                                    b"}")),
    "a duplicate key": with_description(raw_text(lambda t: t.replace(b'"kind": "X2"', b'"kind": "X1", "kind": "X2"'))),
    "trailing text": with_description(raw_text(lambda t: t + b" x")),
    "version true": with_description(set_in(["version"], True)),
    "version 2.0": with_description(set_in(["version"], 2.0)),
    "version 4": with_description(set_in(["version"], 4)),
    "timestamp true": with_description(set_in(["timestamp"], True)),
    "timestamp a text": with_description(set_in(["timestamp"], "now")),
    "device time a text": with_description(set_in(["device_time"], "812.5")),
    "device time false": with_description(set_in(["device_time"], False)),
    "device time null": with_description(set_in(["device_time"], None)),
    "no device time": with_description(lambda d: d.pop("device_time")),
    "kind X3": with_description(set_in(["kind"], "X3")),
    "no reference": with_description(lambda d: d.pop("reference")),
    "reference null": with_description(set_in(["reference"], None)),
    "reference left": with_description(set_in(["reference"], "left")),
    "reference 2": with_description(set_in(["reference"], 2)),
    "no ranges": with_description(lambda d: d.pop("ranges")),
    "ranges empty": with_description(set_in(["ranges"], {})),
    "ranges reversed": with_description(set_in(["ranges", "gain"], [24.0, 0.0])),
    "exposure range of floats": with_description(set_in(["ranges", "exposure_time"], [2.0, 200])),
    "exposure range negative": with_description(set_in(["ranges", "exposure_time"], [-2, 200])),
    "ranges with an extra": with_description(set_in(["ranges", "other"], [1, 2])),
    "a range of booleans": with_description(set_in(["ranges", "gamma"], [False, True])),
    "no device": with_description(lambda d: d.pop("device")),
    "device empty": with_description(set_in(["device"], {})),
    "device name empty": with_description(set_in(["device", "name"], "")),
    "device name of 31 bytes": with_description(set_in(["device", "name"], "n" * 31)),
    "device name of 32 bytes": with_description(set_in(["device", "name"], "n" * 32)),
    "device name of 30 bytes with two-byte letters": with_description(set_in(["device", "name"], "é" * 15 + "n")),
    "device name with NUL": with_description(set_in(["device", "name"], "a\0b")),
    "device serial a number": with_description(set_in(["device", "sn"], 5)),
    "port type 3": with_description(set_in(["device", "type"], 3)),
    "port type 1.0": with_description(set_in(["device", "type"], 1.0)),
    "board model beyond 32 bits": with_description(set_in(["device", "boardmodel"], 1 << 31)),
    "board model negative": with_description(set_in(["device", "boardmodel"], -(1 << 31))),
    "no capture modes": with_description(set_in(["device", "support_capture_mode"], 0)),
    "no X2 use": with_description(set_in(["device", "support_x2"], False)),
    "cover flag 1": with_description(set_in(["device", "support_protective_cover"], 1)),
    "near beyond far": with_description(set_in(["device", "workingdist_near_mm"], 1500)),
    "no working distance": with_description(lambda d: d["device"].pop("workingdist_far_mm")),
    "options a list": with_description(set_in(["options"], [])),
    "declared shape of floats": with_description(set_in(["arrays", "depth", "shape"], [16.0, 20.0])),
    "declared shape of booleans": with_description(set_in(["arrays", "distortion", "shape"], [True] * 5)),
    "declared dtype float32": with_description(set_in(["arrays", "depth", "dtype"], "float32")),
    "declared shape wrong": with_description(set_in(["arrays", "depth", "shape"], [16, 21])),
    "an undescribed array": with_members(lambda m: m.update(extra=npy(np.zeros(3)))),
    "a described array missing": with_members(lambda m: m.pop("normals")),
    "an X1 frame with the partner's arrays": with_description(lambda d: d.update(kind="X1", reference=None)),
    "version 1 with version 3 names": with_description(set_in(["version"], 1)),
    "version 1": lambda: _version_1(),
    "fx zero": with_members(lambda m: m.update(intrinsics=npy(np.diag([0.0, 1200, 1])))),
    "partner fy NaN": with_members(lambda m: m.update(intrinsics_partner=npy(np.diag([1200.0, np.nan, 1])))),
    "Fortran order": with_members(header_replaced("depth", b"'fortran_order': False", b"'fortran_order': True ")),
    "big-endian points": with_members(header_replaced("points", b"'<f8'", b"'>f8'")),
    "shape without its comma": with_members(header_replaced("distortion", b"(5,)", b"(5) ")),
    "shape with a leading zero": with_members(header_replaced("distortion", b"(5,)", b"(05,)")),
    "a header key in another order": with_members(header_replaced(
        "distortion", b"{'descr': '<f8', 'fortran_order': False,", b"{'fortran_order': False, 'descr': '<f8',")),
    "a header without its newline": with_members(lambda m: m.update(distortion=m["distortion"][:-41] + b" " +
                                                                       m["distortion"][-40:])),
    "a .npy of version 3": with_members(lambda m: m.update(depth=m["depth"][:6] + b"\x03" + m["depth"][7:])),
    "a .npy of version 1.1": with_members(lambda m: m.update(depth=m["depth"][:7] + b"\x01" + m["depth"][8:])),
    "data shorter than its header says": with_members(lambda m: m.update(depth=m["depth"][:-8])),
    "data longer than its header says": with_members(lambda m: m.update(depth=m["depth"] + b"\0" * 8)),
    "a header declaring 240 GB": with_members(header_replaced("points", b"(16, 20, 3)", b"(100000, 100000, 3)")),
    "points of 15 rows": with_members(lambda m: m.update(points=npy(np.zeros((15, 20, 3))))),
    "an image of 4 channels": with_members(lambda m: m.update(image_partner=npy(np.zeros(PARTNER + (4,), np.uint8)))),
    "a partner image of 8193 columns": with_members(lambda m: m.update(image_partner=npy(np.zeros((18, 8193),
                                                                                                     np.uint8)))),
    "ZIP64 throughout": lambda: _zip64_throughout(),
    "prepended bytes": lambda: b"\0" * 100 + sound_bytes(),
    "appended bytes": lambda: sound_bytes() + b"\0" * 100,
    "an archive comment": lambda: _with_comment(b"made by hand"),
    "an encrypted flag": lambda: _with_flag(0x1),
    "empty": lambda: b"",
    "not a zip": lambda: b"hello",
}


def _version_1():
    """The sound frame as the first version of the format wrote it: the other camera's arrays named
    *_right, no reference (the left camera) and no ranges."""
    members = members_of(sound_bytes())
    description = json.loads(np.load(io.BytesIO(members.pop("description"))).tobytes())
    description.update(version=1)
    del description["reference"], description["ranges"], description["compressed"], description["absent"]
    renamed = {name.replace("_partner", "_right"): value for name, value in members.items()}
    description["arrays"] = {name.replace("_partner", "_right"): entry for name, entry in description["arrays"].items()}
    return zipped({"description": npy(np.frombuffer(json.dumps(description).encode(), np.uint8)), **renamed})


def _compressed_x1(absent):
    """The sound frame as a compressed X1 frame (its partner's arrays and correspondence dropped) with
    `absent` listed and left out."""
    frame = sound_frame()
    frame.kind, frame.reference, frame.correspondence = "X1", None, None
    frame.image_partner = frame.intrinsics_partner = frame.distortion_partner = frame.extrinsics_partner = None
    members = members_of(saved(frame, compress=True))
    description = json.loads(np.load(io.BytesIO(members["description"])).tobytes())
    for name in absent:
        members.pop(name, None)
        description["arrays"].pop(name, None)
    description["absent"] = absent
    members["description"] = npy(np.frombuffer(json.dumps(description).encode(), np.uint8))
    return zipped(members, zipfile.ZIP_DEFLATED)


def _version_2_compressed():
    """A compressed file as development builds wrote it under version 2: *_right names, no reference and
    no ranges."""
    members = members_of(_version_1())
    description = json.loads(np.load(io.BytesIO(members["description"])).tobytes())
    description.update(version=2, compressed=True, absent=[])
    for name in ("points", "normals", "depth", "confidence", "correspondence"):
        members[name] = npy(np.load(io.BytesIO(members[name])).astype(np.float32))
        description["arrays"][name]["dtype"] = "float32"
    members["description"] = npy(np.frombuffer(json.dumps(description).encode(), np.uint8))
    return zipped(members, zipfile.ZIP_DEFLATED)


def deflated_zeros(side=1024, compressed=False):
    """An X1 frame of `side` x `side` zeros (43 MB of arrays as float64) deflated into some tens of kB: as
    version 1 wrote frames but for its deflated members, or (`compressed`) a sound compressed file."""
    single = np.float32 if compressed else np.float64
    arrays = {"image": np.zeros((side, side), np.uint8), "points": np.zeros((side, side, 3), single),
              "depth": np.zeros((side, side), single), "confidence": np.zeros((side, side), single),
              "intrinsics": np.eye(3) * 1000, "distortion": np.zeros(5), "extrinsics": np.eye(4)}
    description = {"format": "zemb.frame", "version": 1, "kind": "X1", "timestamp": 1.0, "device": DEVICE,
                   "options": {}, "arrays": {name: {"dtype": str(a.dtype), "shape": list(a.shape)}
                                             for name, a in arrays.items()}}
    if compressed:
        description.update(version=3, reference=None, ranges={}, compressed=True, absent=[])
    members = {"description": npy(np.frombuffer(json.dumps(description).encode(), np.uint8))}
    members.update((name, npy(array)) for name, array in arrays.items())
    return zipped(members, zipfile.ZIP_DEFLATED)


def _zip64_throughout():
    """The sound file's members in an archive with ZIP64 records everywhere (central extra fields and end
    records), as numpy.savez writes files beyond 4 GB."""
    limit = zipfile.ZIP64_LIMIT
    zipfile.ZIP64_LIMIT = 0
    try:
        return zipped(members_of(sound_bytes()))
    finally:
        zipfile.ZIP64_LIMIT = limit


def _duplicate_member():
    stream = io.BytesIO()
    members = members_of(sound_bytes())
    with zipfile.ZipFile(stream, "w") as archive:
        for name, value in members.items():
            archive.writestr(name + ".npy", value)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            archive.writestr("depth.npy", members["depth"])
    return stream.getvalue()


def _with_comment(comment):
    stream = io.BytesIO()
    with zipfile.ZipFile(stream, "w") as archive:
        for name, value in members_of(sound_bytes()).items():
            archive.writestr(name + ".npy", value)
        archive.comment = comment
    return stream.getvalue()


def _with_flag(flag):
    """Sets `flag` in every member's general-purpose bits, local and central."""
    data = bytearray(sound_bytes())
    for signature, offset in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = data.find(signature)
        while at >= 0:
            bits = struct.unpack_from("<H", data, at + offset)[0]
            struct.pack_into("<H", data, at + offset, bits | flag)
            at = data.find(signature, at + 4)
    return bytes(data)


def structural_offsets(data):
    """Offsets of the bytes that describe the archive and its arrays rather than hold array values."""
    offsets = []
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        for info in archive.infolist():
            offsets += range(info.header_offset, info.header_offset + 30 + len(info.filename) + 130)
        directory = min(len(data) - 22, archive.start_dir)
    offsets += range(directory, len(data))
    return [offset for offset in offsets if offset < len(data)]


def seeded(count, seed=29):
    """`count` damaged copies of the sound file (as numpy.savez writes it, with ZIP64 records throughout,
    and compressed): byte flips (mostly in its structure, and in a compressed file's deflate streams),
    cuts and inserts."""
    rng = random.Random(seed)
    bases = [(base, structural_offsets(base)) for base in (sound_bytes(), _zip64_throughout(), compressed_bytes())]
    cases = {}
    for index in range(count):
        base, structure = bases[index % len(bases)]
        data = bytearray(base)
        how = rng.choice(["flip", "flip", "flip", "cut", "insert"])
        if how == "flip":
            for _ in range(rng.randint(1, 3)):
                at = rng.choice(structure) if rng.random() < 0.8 else rng.randrange(len(data))
                data[at] ^= 1 << rng.randrange(8)
        elif how == "cut":
            at = rng.choice(structure)
            del data[at:at + rng.randint(1, 64)]
        else:
            at = rng.choice(structure)
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
        cases[f"seeded {index} ({how})"] = bytes(data)
    return cases


JSON_BYTES = b'{}[]",:.-+0123456789eEtrufalsn \\/u\x00\x7f\xc3\xa9\xff'


def seeded_contents(count, seed=29):
    """`count` archives, sound as zip files (every third one compressed), whose description text or one
    array's .npy header is mutated: where the readers parse rather than where a CRC-32 catches the
    change."""
    rng = random.Random(seed)
    kinds = [(members_of(data), compression) for data, compression in
             ((sound_bytes(), zipfile.ZIP_STORED), (sound_bytes(), zipfile.ZIP_STORED),
              (compressed_bytes(), zipfile.ZIP_DEFLATED))]
    cases = {}
    for index in range(count):
        members, compression = kinds[index % len(kinds)]
        text = np.load(io.BytesIO(members["description"])).tobytes()
        changed = dict(members)
        if rng.random() < 0.7:
            name, data = "description", bytearray(text)
        else:
            name = rng.choice(sorted(set(members) - {"description"}))
            data = bytearray(members[name][:128])  # the magic, its length and the header text
        for _ in range(rng.randint(1, 3)):
            at = rng.randrange(len(data))
            how = rng.choice(["replace", "insert", "delete"])
            if how == "replace":
                data[at] = rng.choice(JSON_BYTES)
            elif how == "insert":
                data[at:at] = bytes([rng.choice(JSON_BYTES)])
            else:
                del data[at]
        if name == "description":
            changed[name] = npy(np.frombuffer(bytes(data), np.uint8))
        else:
            changed[name] = bytes(data) + members[name][128:]
        cases[f"contents {index} ({name})"] = zipped(changed, compression)
    return cases
