"""A frame file's .npy members read by one rule for stored and deflated ones: NumPy's own header text
for the dtypes frames use, then the data, inflated where deflated, into memory of the size the header
declares and no more, with the member's CRC-32 checked. The virtual library's replay reader
(src/zemb/formats/npz/npz_archive.cpp) reads them by the same rules."""
from __future__ import annotations

import math
import re
import zlib
from typing import IO, Any

import numpy as np

from .zip_layout import Member

MAGIC = b"\x93NUMPY"
EXTENT = rb"(?:0|[1-9][0-9]{0,9})"
HEADER = re.compile(rb"\{'descr': '(<f8|<f4|\|u1)', 'fortran_order': False, 'shape': \((|" + EXTENT + rb",|" +
                    EXTENT + rb"(?:, " + EXTENT + rb"){1,7})\), \} *\n")
DTYPES: dict[bytes, np.dtype[Any]] = {b"<f8": np.dtype("<f8"), b"<f4": np.dtype("<f4"), b"|u1": np.dtype("|u1")}
MAX_HEADER = 1 << 16  # NumPy writes a few hundred bytes
CHUNK = 1 << 20       # what is read or inflated at once: a bound on memory beside the array itself

Header = tuple[np.dtype[Any], tuple[int, ...], int]  # dtype, shape, and the bytes before the data


class MemberError(ValueError):
    """A member that is not a sound .npy array, or whose data is damaged."""


class _Bytes:
    """The bytes a member holds, in order: read as they are, or inflated; the CRC-32 of what was given."""

    def __init__(self, file: IO[bytes], name: str, member: Member) -> None:
        self.file, self.name, self.member = file, name, member
        self.at, self.left = member.offset, member.packed  # the member's bytes not yet taken from the file
        self.pending = b""                                   # taken but not yet inflated
        self.inflate = zlib.decompressobj(-zlib.MAX_WBITS) if member.deflated else None
        self.crc = 0

    def _take(self, count: int) -> bytes:
        self.file.seek(self.at)
        data = self.file.read(min(count, self.left))
        self.at, self.left = self.at + len(data), self.left - len(data)
        return data

    def _inflated(self, most: int) -> bytes:
        """Up to `most` (>= 1) more bytes; b"" once the deflate stream has ended or its input is spent."""
        assert self.inflate is not None
        while not self.inflate.eof:
            if not self.pending:
                self.pending = self._take(CHUNK)
                if not self.pending:
                    return b""
            try:
                piece = self.inflate.decompress(self.pending, most)
            except zlib.error as error:
                raise MemberError(f"member {self.name}: damaged deflate data ({error})") from None
            self.pending = self.inflate.unconsumed_tail
            if piece:
                return piece
        return b""

    def fill(self, out: memoryview) -> None:
        """Fills `out` with the member's next bytes; MemberError when the member ends first."""
        got = 0
        while got < len(out):
            most = min(len(out) - got, CHUNK)
            piece = self._take(most) if self.inflate is None else self._inflated(most)
            if not piece:
                raise MemberError(f"member {self.name}: its data ends early")
            out[got:got + len(piece)] = piece
            got += len(piece)
        self.crc = zlib.crc32(out, self.crc)

    def finish(self) -> None:
        """MemberError unless the member ends here: nothing more inflates, no bytes follow its deflate
        stream, and the CRC-32 is the directory's."""
        if self.inflate is not None:
            if self._inflated(1):
                raise MemberError(f"member {self.name}: inflates to more than its declared size")
            if not self.inflate.eof:
                raise MemberError(f"member {self.name}: its deflate stream ends early")
            if self.pending or self.inflate.unused_data or self.left:
                raise MemberError(f"member {self.name}: bytes after the end of its deflate stream")
        if self.crc != self.member.crc:
            raise MemberError(f"member {self.name}: fails its CRC-32")


def header(file: IO[bytes], name: str, member: Member) -> Header:
    """The member's dtype, shape and header length; MemberError unless its size is exactly that of the
    header and the data it describes. Reads (inflates) no more than the header."""
    stream = _Bytes(file, name, member)
    lead = bytearray(min(12, member.size))
    stream.fill(memoryview(lead))
    if len(lead) < 10 or lead[:6] != MAGIC or lead[6] not in (1, 2) or lead[7] != 0:
        raise MemberError(f"member {name} is not a .npy array of version 1 or 2")
    start = 10 if lead[6] == 1 else 12
    if len(lead) < start:
        raise MemberError(f"member {name} ends in its header")
    length = int.from_bytes(lead[8:start], "little")
    if length > MAX_HEADER or start + length > member.size:
        raise MemberError(f"member {name} has a header of {length} bytes")
    rest = bytearray(max(0, start + length - len(lead)))
    stream.fill(memoryview(rest))
    text = (lead + rest)[start:start + length]
    match = HEADER.fullmatch(text)
    if not match:
        raise MemberError(f"member {name} has a header NumPy does not write: {bytes(text[:80])!r}")
    dtype = DTYPES[match.group(1)]
    shape = tuple(int(extent) for extent in (match.group(2) or b"").replace(b",", b" ").split())
    data = dtype.itemsize * math.prod(shape)
    if start + length + data != member.size:
        raise MemberError(f"member {name} holds {member.size - start - length} bytes of data where its header "
                          f"describes {data}")
    return dtype, shape, start + length


def read(file: IO[bytes], name: str, member: Member, found: Header) -> Any:
    """The member's array (whose header is `found`), read once into memory of its size."""
    dtype, shape, skip = found
    stream = _Bytes(file, name, member)
    stream.fill(memoryview(bytearray(skip)))
    data = bytearray(member.size - skip)
    stream.fill(memoryview(data))
    stream.finish()
    return np.frombuffer(data, dtype=dtype).reshape(shape)
