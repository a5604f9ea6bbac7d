"""The virtual suite runs PyZemb against the virtual camera library that lies beside it."""
import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODULE_DIR = pathlib.Path(os.environ.get("PYZEMB_DIR", ROOT / "build" / "product")).resolve()
sys.path.insert(0, str(MODULE_DIR))


@pytest.fixture(scope="session")
def zemb():
    import PyZemb

    return PyZemb


@pytest.fixture
def system(zemb):
    """The library initialised for one test, shut down after it."""
    assert zemb.SystemInit() is True
    yield zemb
    zemb.SystemShutdown()
