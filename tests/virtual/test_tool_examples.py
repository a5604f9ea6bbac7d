"""The tool examples run as a user runs them, each in a process of its own."""
import os
import subprocess
import sys

from conftest import MODULE_DIR, ROOT


def run_example(name, cwd):
    env = dict(os.environ, PYTHONPATH=str(MODULE_DIR))
    return subprocess.run([sys.executable, str(ROOT / "examples" / name)], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=300)


def test_markers_example(tmp_path):
    result = run_example("markers.py", tmp_path)
    assert result.returncode == 0, result.stderr
    assert "X1 Mini: 12 markers" in result.stdout
    assert "X2 Pro -> X1 Mini: rotation of" in result.stdout
    picture = (tmp_path / "out" / "markers.png").read_bytes()
    assert picture.startswith(b"\x89PNG")


def test_calibration_example(tmp_path):
    result = run_example("calibration.py", tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.count("accuracy test") == 2 and "35 circles" in result.stdout
    assert "external camera: reprojection error" in result.stdout
    assert "X2 Pro points in the X1 Mini's view" in result.stdout
