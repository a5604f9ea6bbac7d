"""The structure of a frame file's zip archive, checked byte by byte before any member is read: what
numpy.savez and numpy.savez_compressed write and nothing looser. The virtual library's replay reader
checks the same rules (src/zemb/formats/npz/zip_layout.cpp), so that the two accept the same files: members
named [A-Za-z0-9_]+.npy, stored or deflated, one after another from the file's first byte, local headers
that repeat the directory's entries (needing no newer version), the directory right after them, its end
record (ZIP64 where needed) ending the file, no comments, no flags but UTF-8 names, each name once. A
deflated member may claim no more than deflate's utmost ratio allows of its packed size, so what a file
can make a reader allocate is bounded by the file before a byte is inflated."""
from __future__ import annotations

import re
import struct
from typing import IO, NamedTuple

END = struct.Struct("<4sHHHHIIH")              # the end of central directory record
LOCATOR = struct.Struct("<4sIQI")              # the ZIP64 end record's locator
END_64 = struct.Struct("<4sQHHIIQQQQ")         # the ZIP64 end of central directory record
CENTRAL = struct.Struct("<4sHHHHHHIIIHHHHHII")  # a central directory entry
LOCAL = struct.Struct("<4sHHHHHIIIHH")         # a member's local header
FULL = 0xFFFFFFFF                              # a 32-bit field whose value is in the ZIP64 extra field
NAME = re.compile(rb"[A-Za-z0-9_]+\.npy")
MAX_VERSION = 63                               # the newest "version needed to extract" zip readers know
ALLOWED_FLAGS = (0, 0x800)                     # none, or UTF-8 names
STORED, DEFLATED = 0, 8                        # the two compression methods numpy.savez* use
MAX_RATIO = 1032                               # deflate's utmost expansion: 258 bytes from two bits


class ZipLayoutError(ValueError):
    """The archive's structure is not what numpy.savez writes."""


class Member(NamedTuple):
    """A member: where its data starts in the file, its size there (`packed`) and as the .npy bytes it
    holds (`size`), its CRC-32 (of those bytes), and whether it is deflated."""

    offset: int
    packed: int
    size: int
    crc: int
    deflated: bool


def _extra_fields(extra: bytes) -> dict[int, bytes]:
    """The extra fields by their ids; they must fill the extra data exactly, each id once."""
    fields: dict[int, bytes] = {}
    at = 0
    while at < len(extra):
        if at + 4 > len(extra):
            raise ZipLayoutError("an extra field is cut short")
        kind, length = struct.unpack_from("<HH", extra, at)
        if at + 4 + length > len(extra) or kind in fields:
            raise ZipLayoutError("an extra field overruns its record or repeats")
        fields[kind] = extra[at + 4:at + 4 + length]
        at += 4 + length
    return fields


def _zip64(extra: bytes, values: list[int]) -> list[int]:
    """`values` with each 32-bit FULL replaced, in order, by the ZIP64 extra field's 64-bit values; the
    field holds exactly those, and is present only when some value needs it."""
    fields = _extra_fields(extra)
    wanted = sum(value == FULL for value in values)
    field = fields.get(1)
    if (field is None) != (wanted == 0) or (field is not None and len(field) != 8 * wanted):
        raise ZipLayoutError("a ZIP64 extra field that does not hold exactly the sizes the record leaves out")
    wide = iter(struct.unpack(f"<{wanted}Q", field)) if field is not None else iter(())
    return [next(wide) if value == FULL else value for value in values]


def _read(file: IO[bytes], at: int, count: int) -> bytes:
    file.seek(at)
    data = file.read(count)
    if len(data) != count:
        raise ZipLayoutError("the file ends early")
    return data


def members_of(file: IO[bytes]) -> dict[str, Member]:
    """The members of `file` by name (without ".npy"); ZipLayoutError unless it is a zip archive laid out
    as numpy.savez lays out its members, each named once."""
    size = file.seek(0, 2)
    if size < END.size:
        raise ZipLayoutError("too short for a zip archive")
    signature, disk, directory_disk, entries_here, entries, directory_size, directory_at, comment = \
        END.unpack(_read(file, size - END.size, END.size))
    if signature != b"PK\x05\x06" or disk or directory_disk or entries_here != entries or comment:
        raise ZipLayoutError("no end record without a comment at the end of the file")
    directory_end = size - END.size
    if size >= END.size + LOCATOR.size and _read(file, size - END.size - LOCATOR.size, 4) == b"PK\x06\x07":
        _, record_disk, record_at, disks = LOCATOR.unpack(_read(file, size - END.size - LOCATOR.size, LOCATOR.size))
        record = END_64.unpack(_read(file, record_at, END_64.size)) if record_at + END_64.size <= size else None
        if (record is None or record_disk or disks != 1 or record[0] != b"PK\x06\x06" or record[1] != END_64.size - 12
                or record[4] or record[5] or record[6] != record[7] or
                record_at + END_64.size != size - END.size - LOCATOR.size):
            raise ZipLayoutError("a ZIP64 end record that is not where its locator says, or not sound")
        entries, directory_size, directory_at, directory_end = record[7], record[8], record[9], record_at
    if directory_at + directory_size != directory_end:
        raise ZipLayoutError("the central directory does not end where its end record begins")

    directory = _read(file, directory_at, directory_size)
    at, expected_offset = 0, 0
    members: dict[str, Member] = {}
    for _ in range(entries):
        if at + CENTRAL.size > len(directory):
            raise ZipLayoutError("the central directory ends early")
        (signature, _, needed, flags, method, time, date, crc, packed, unpacked, name_length, extra_length,
         comment_length, start_disk, _, _, offset) = CENTRAL.unpack_from(directory, at)
        name = directory[at + CENTRAL.size:at + CENTRAL.size + name_length]
        extra = directory[at + CENTRAL.size + name_length:at + CENTRAL.size + name_length + extra_length]
        at += CENTRAL.size + name_length + extra_length + comment_length
        if (signature != b"PK\x01\x02" or needed > MAX_VERSION or flags not in ALLOWED_FLAGS or
                method not in (STORED, DEFLATED) or comment_length or start_disk or at > len(directory) or
                not NAME.fullmatch(name)):
            raise ZipLayoutError("a central directory entry that is not a stored or deflated .npy member")
        unpacked, packed, offset = _zip64(extra, [unpacked, packed, offset])
        if offset != expected_offset:
            raise ZipLayoutError(f"member {name.decode()} is not right after the one before it")
        if packed != unpacked if method == STORED else unpacked > MAX_RATIO * packed:
            raise ZipLayoutError(f"member {name.decode()} claims {unpacked} bytes in {packed}, more than "
                                 f"{'storing' if method == STORED else 'deflate'} gives")
        (signature, local_needed, local_flags, local_method, local_time, local_date, local_crc, local_packed,
         local_unpacked, local_name_length, local_extra_length) = LOCAL.unpack(_read(file, offset, LOCAL.size))
        local_name = _read(file, offset + LOCAL.size, local_name_length)
        local_extra = _read(file, offset + LOCAL.size + local_name_length, local_extra_length)
        local_unpacked, local_packed = _zip64(local_extra, [local_unpacked, local_packed])
        local = (local_flags, local_method, local_time, local_date, local_crc, local_name, local_packed, local_unpacked)
        central = (flags, method, time, date, crc, name, packed, unpacked)
        if signature != b"PK\x03\x04" or local_needed > needed or local != central:
            raise ZipLayoutError(f"member {name.decode()}'s local header disagrees with the central directory")
        data_at = offset + LOCAL.size + local_name_length + local_extra_length
        if name[:-4].decode() in members:
            raise ZipLayoutError(f"member {name.decode()} appears twice")
        members[name[:-4].decode()] = Member(data_at, packed, unpacked, crc, method == DEFLATED)
        expected_offset = data_at + packed
    if at != len(directory) or expected_offset != directory_at:
        raise ZipLayoutError("the central directory holds more than its entries, or does not follow the last member")
    return members
