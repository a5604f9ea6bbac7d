"""The virtual suite runs PyZemb against the virtual camera library that lies beside it."""
import json
import os
import pathlib
import resource
import signal
import subprocess
import sys
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODULE_DIR = pathlib.Path(os.environ.get("PYZEMB_DIR", ROOT / "build" / "product")).resolve()
# The virtual library lies in a folder of zemb_virtual's own, where the module's RUNPATH finds it.
LIBRARY = MODULE_DIR / "zemb_virtual" / "lib" / "libZemb.so.1"
sys.path.insert(0, str(MODULE_DIR))
sys.path.insert(0, str(ROOT / "python"))  # zemb_virtual


def run_python(code, timeout=60, **env):
    """Runs `code` in a new interpreter that imports this suite's PyZemb, with `env` added to the
    environment, and returns what it printed as JSON. A child that dies, or is still running after
    `timeout` seconds (and is then killed), fails the test."""
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                            timeout=timeout, env=dict(os.environ, PYTHONPATH=str(MODULE_DIR), **env))
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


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


@pytest.fixture
def interrupted_save():
    """`(save, path, size)`: puts "earlier content" at `path`, then runs `save(str(path))` with files limited
    to `size` bytes, so that the write fails part way through as on a full disk (EFBIG, "File too large").
    Returns what `save` returned and what `path` holds afterwards."""

    def run(save, path, size):
        path.write_bytes(b"earlier content")
        previous_handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        limits = resource.getrlimit(resource.RLIMIT_FSIZE)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, limits[1]))
        try:
            saved = save(str(path))
        finally:
            resource.setrlimit(resource.RLIMIT_FSIZE, limits)
            signal.signal(signal.SIGXFSZ, previous_handler)
        return saved, path.read_bytes()

    return run
