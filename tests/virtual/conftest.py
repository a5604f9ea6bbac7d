"""The virtual suite runs PyZemb against the virtual camera library that lies beside it."""
import contextlib
import os
import pathlib
import resource
import signal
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
def file_size_limit():
    """A context manager under which writing a file beyond `size` bytes fails (EFBIG, "File too large"),
    as a full disk would, part way through the file."""

    @contextlib.contextmanager
    def limit(size):
        previous_handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        limits = resource.getrlimit(resource.RLIMIT_FSIZE)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, limits[1]))
        try:
            yield
        finally:
            resource.setrlimit(resource.RLIMIT_FSIZE, limits)
            signal.signal(signal.SIGXFSZ, previous_handler)

    return limit
