"""Independent readers and writers of the library's file formats (PNG, PLY, PCD), written from the
formats' definitions with NumPy, zlib and struct only, so that tests check what the files hold rather
than what the library reads back."""
import struct
import zlib

import numpy as np

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # colour type -> samples per pixel


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def _unfilter(kind, line, previous, bpp):
    out = bytearray(line)
    for i in range(len(out)):
        left = out[i - bpp] if i >= bpp else 0
        up = previous[i]
        up_left = previous[i - bpp] if i >= bpp else 0
        predictor = (0, left, up, (left + up) // 2, _paeth(left, up, up_left))[kind]
        out[i] = (out[i] + predictor) & 0xFF
    return out


def read_png(path):
    """(colour type, bit depth, pixels as (h, w, samples) uint8 or uint16) of a non-interlaced PNG."""
    data = path.read_bytes()
    assert data[:8] == PNG_SIGNATURE
    position, compressed = 8, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert interlace == 0
        elif kind == b"IDAT":
            compressed += body
    samples = PNG_CHANNELS[colour_type]
    bpp = max(1, samples * depth // 8)
    stride = width * samples * depth // 8
    raw = zlib.decompress(compressed)
    assert len(raw) == height * (stride + 1)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        previous = _unfilter(raw[start], raw[start + 1:start + 1 + stride], previous, bpp)
        rows.append(bytes(previous))
    dtype = ">u2" if depth == 16 else np.uint8
    pixels = np.frombuffer(b"".join(rows), dtype=dtype).astype(np.uint16 if depth == 16 else np.uint8)
    return colour_type, depth, pixels.reshape(height, width, samples)


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_png(path, pixels, colour_type, depth=8, palette=None):
    """A PNG of `pixels` ((h, w, samples), unfiltered rows); `palette` a list of (r, g, b)."""
    height, width = pixels.shape[:2]
    sample = ">u2" if depth == 16 else np.uint8
    raw = b"".join(b"\0" + row.astype(sample).tobytes() for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    chunks = _chunk(b"IHDR", header)
    if palette is not None:
        chunks += _chunk(b"PLTE", bytes(v for colour in palette for v in colour))
    path.write_bytes(PNG_SIGNATURE + chunks + _chunk(b"IDAT", zlib.compress(raw)) + _chunk(b"IEND", b""))


PLY_TYPES = {"char": "i1", "uchar": "u1", "short": "i2", "ushort": "u2", "int": "i4", "uint": "u4",
             "float": "f4", "double": "f8"}
PCD_TYPES = {("F", "4"): "f4", ("F", "8"): "f8", ("U", "1"): "u1", ("U", "4"): "u4", ("I", "4"): "i4"}


def _split_header(data, last_key):
    """(header lines, body bytes): the header ends with the line starting with `last_key`."""
    lines, position = [], 0
    while True:
        end = data.index(b"\n", position)
        line = data[position:end].decode("ascii")
        lines.append(line)
        position = end + 1
        if line.split()[0] == last_key:
            return lines, data[position:]


def _body(body, names, types, count, binary):
    dtype = np.dtype([(name, "<" + kind) for name, kind in zip(names, types)])
    if binary:
        assert len(body) == count * dtype.itemsize
        return np.frombuffer(body, dtype=dtype)
    rows = [line.split() for line in body.decode("ascii").splitlines() if line.strip()]
    assert len(rows) == count and all(len(row) == len(names) for row in rows)
    values = np.zeros(count, dtype=dtype)
    for column, name in enumerate(names):
        values[name] = [float(row[column]) for row in rows]
    return values


def read_ply(path):
    """(header lines, record array of the vertex element) of a one-element PLY file."""
    lines, body = _split_header(path.read_bytes(), "end_header")
    assert lines[0] == "ply"
    encoding = next(line.split()[1] for line in lines if line.startswith("format"))
    count = next(int(line.split()[2]) for line in lines if line.startswith("element"))
    properties = [line.split()[1:] for line in lines if line.startswith("property")]
    types, names = [PLY_TYPES[kind] for kind, _ in properties], [name for _, name in properties]
    return lines, _body(body, names, types, count, encoding == "binary_little_endian")


def read_pcd(path):
    """(header as {key: [words]}, record array) of a PCD file."""
    lines, body = _split_header(path.read_bytes(), "DATA")
    header = {line.split()[0]: line.split()[1:] for line in lines if not line.startswith("#")}
    types = [PCD_TYPES[kind, size] for kind, size in zip(header["TYPE"], header["SIZE"])]
    count = int(header["POINTS"][0])
    return header, _body(body, header["FIELDS"], types, count, header["DATA"][0] == "binary")


def write_ply(path, columns, binary, comments=()):
    """A PLY file of one vertex element; `columns` maps property names to typed 1-D arrays."""
    names = list(columns)
    count = len(columns[names[0]])
    kinds = {np.dtype(v).str[1:]: k for k, v in PLY_TYPES.items()}
    header = ["ply", "format " + ("binary_little_endian" if binary else "ascii") + " 1.0", *comments,
              f"element vertex {count}"]
    header += [f"property {kinds[columns[name].dtype.str[1:]]} {name}" for name in names]
    header.append("end_header")
    records = np.zeros(count, dtype=[(name, columns[name].dtype.newbyteorder("<")) for name in names])
    for name in names:
        records[name] = columns[name]
    if binary:
        body = records.tobytes()
    else:
        body = "".join(" ".join(repr(v.item()) for v in row) + "\n" for row in records).encode()
    path.write_bytes(("\n".join(header) + "\n").encode() + body)
