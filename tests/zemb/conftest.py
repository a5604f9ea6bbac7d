"""The zemb suite runs the zemb package from the source tree over the PyZemb (and virtual library) of
the build named by PYZEMB_DIR."""
import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODULE_DIR = pathlib.Path(os.environ.get("PYZEMB_DIR", ROOT / "build" / "product")).resolve()
sys.path.insert(0, str(MODULE_DIR))
sys.path.insert(0, str(ROOT / "python"))  # zemb and zemb_virtual

X1_SERIAL = "ZX1M2103A017"  # the built-in X1 Mini: USB, colour, no cover
X2_SERIAL = "ZX2P2011B042"  # the built-in X2 Pro: GigE, two mono cameras, a protective cover


def child_environment(**extra):
    """The environment of a child process that imports this suite's zemb and PyZemb."""
    path = os.pathsep.join([str(ROOT / "python"), str(MODULE_DIR)])
    return dict(os.environ, PYTHONPATH=path, **extra)


@pytest.fixture
def system():
    import zemb

    with zemb.System():
        yield


def captured_once(kind, serial, **fields):
    """One capture of the device opened as `kind` ("X1" or "X2"), with these capture options set."""
    import zemb

    options = zemb.options_from_dict(kind, fields)
    with zemb.System(), (zemb.open_x2 if kind == "X2" else zemb.open_x1)(serial) as camera:
        return zemb.capture(camera, options)


@pytest.fixture(scope="session")
def x1_frame():
    """One X1 capture with normals, shared by the tests that only read it."""
    return captured_once("X1", X1_SERIAL, calc_normal=True)


@pytest.fixture(scope="session")
def x2_frame():
    import zemb

    with zemb.System(), zemb.open_x2(X2_SERIAL) as camera:
        return zemb.capture(camera)
