"""The binding suite runs PyZemb against the recording double that lies beside it."""
import ctypes
import json
import os
import pathlib
import re
import struct
import subprocess
import sys
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODULE_DIR = pathlib.Path(os.environ.get("PYZEMB_DIR", ROOT / "build" / "fake")).resolve()
sys.path.insert(0, str(MODULE_DIR))


def run_python(code):
    """Runs `code` in a new interpreter that imports this suite's PyZemb; the finished process."""
    env = dict(os.environ, PYTHONPATH=str(MODULE_DIR))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          timeout=120)


def _decode(value):
    """Turns the double's JSON encoding of texts and records back into bytes."""
    if isinstance(value, dict) and set(value) == {"text"}:
        return bytes.fromhex(value["text"])
    if isinstance(value, dict) and set(value) == {"bytes"}:
        return bytes.fromhex(value["bytes"])
    if isinstance(value, list):
        return [_decode(v) for v in value]
    return value


def signature(function):
    """The first line of a callable's docstring, with tuple[...] and list[...] (pybind11 2.12 and later)
    written Tuple[...] and List[...] as earlier releases do."""
    line = function.__doc__.strip().split("\n")[0]
    return re.sub(r"\b(tuple|list)\[", lambda m: m[1].capitalize() + "[", line)


class Fake:
    """Control of the recording double: its call log and the results it gives."""

    def __init__(self):
        self.lib = ctypes.CDLL(str(MODULE_DIR / "libZemb.so.1"))
        self.lib.zemb_fake_calls.restype = ctypes.c_char_p
        self.lib.zemb_fake_script.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.lib.zemb_fake_data_block.argtypes = [ctypes.c_char_p]
        self.lib.zemb_fake_data_block.restype = ctypes.c_void_p
        self.lib.zemb_fake_lock_held.argtypes = [ctypes.c_char_p]

    def reset(self):
        self.lib.zemb_fake_reset()
        self.lib.zemb_fake_reset_answers()

    def calls(self, op=None):
        """(op, args) of every call since the last reset, or the args of each call of `op`."""
        log = [(c["op"], _decode(c["args"])) for c in json.loads(self.lib.zemb_fake_calls())]
        return log if op is None else [args for name, args in log if name == op]

    def script(self, op, **values):
        """Scripts `op`: result=..., and out-values by name; bytes become hex records or texts."""
        encoded = {k: (v.hex() if isinstance(v, (bytes, bytearray)) else v) for k, v in values.items()}
        assert self.lib.zemb_fake_script(op.encode(), json.dumps(encoded).encode()) == 0

    def block_address(self, op):
        """Address of the data block that `op` answered (scripted with data_bytes=N)."""
        address = self.lib.zemb_fake_data_block(op.encode())
        assert address, f"{op} answered no data block"
        return address

    def block(self, op, size):
        """A copy of the first `size` bytes of the data block that `op` answered."""
        return ctypes.string_at(self.block_address(op), size)

    def lock_held(self, op):
        """Whether the last call of `op` held the interpreter lock (None when it was not called)."""
        return {1: True, 0: False}.get(self.lib.zemb_fake_lock_held(op.encode()))


@pytest.fixture
def fake():
    double = Fake()
    double.reset()
    yield double
    double.reset()


@pytest.fixture(scope="session")
def zemb():
    import PyZemb

    return PyZemb


DEVICE_HANDLE = [5, 9]


@pytest.fixture
def device(zemb, fake):
    """A Device holding DEVICE_HANDLE, with a clean call log."""
    fake.script("SystemFindDevice", result=DEVICE_HANDLE)
    found = zemb.SystemFindDevice("x")
    fake.reset()
    return found


def native_address(obj):
    """The address of the C++ value a bound object owns.

    A pybind11 instance of a class without base classes keeps the address of its value right after the
    Python object header; reading it lets tests check record layouts, what SetTransform stored, and
    whether the library was given the record inside an object or a copy of it.
    """
    return ctypes.c_void_p.from_address(id(obj) + object.__basicsize__).value


def native_bytes(obj, size):
    """The bytes of the C++ record a bound object owns."""
    return ctypes.string_at(native_address(obj), size)


class RecordOf:
    """Equal to the bytes of a record whose members, unpacked by the struct format `layout` (its padding
    written "x"), are `fields`. Padding bytes are compared with nothing: a copied record leaves in them
    whatever the copy happened to carry."""

    def __init__(self, layout, *fields):
        self.layout, self.fields = layout, fields

    def __eq__(self, other):
        return (isinstance(other, bytes) and len(other) == struct.calcsize(self.layout)
                and struct.unpack(self.layout, other) == self.fields)

    def __repr__(self):
        return f"RecordOf({self.layout!r}, {', '.join(map(repr, self.fields))})"
