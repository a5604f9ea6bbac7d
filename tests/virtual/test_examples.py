"""The examples run as a user runs them, each in its own process and directory."""
import os
import subprocess
import sys

import numpy as np
from PIL import Image

from conftest import MODULE_DIR, ROOT


def run_example(name, directory, **extra_env):
    env = dict(os.environ, PYTHONPATH=str(MODULE_DIR), ZEMB_STATE_DIR=str(directory / "state"), **extra_env)
    for variable in ("ZEMB_DEVICES", "ZEMB_SCENE", "DISPLAY", "WAYLAND_DISPLAY"):  # as on a fresh machine
        if variable not in extra_env:
            env.pop(variable, None)
    result = subprocess.run([sys.executable, str(ROOT / "examples" / name)], cwd=directory, env=env,
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_quickstart_writes_image_points_and_depth_picture(tmp_path):
    out = run_example("quickstart.py", tmp_path)
    for name in ("image.png", "points.ply", "depth.png"):
        assert f"wrote out/{name}" in out
    image = np.asarray(Image.open(tmp_path / "out" / "image.png"))
    depth = np.asarray(Image.open(tmp_path / "out" / "depth.png"))
    assert image.shape == depth.shape == (1024, 1280, 3)
    # The depth picture is colour-mapped: several hues, black only where nothing was measured.
    assert len(np.unique(depth.reshape(-1, 3), axis=0)) > 100
    assert 0.005 < (depth.sum(axis=2) == 0).mean() < 0.2
    with open(tmp_path / "out" / "points.ply", "rb") as ply:
        header = ply.read(1000).split(b"end_header")[0].decode()
    assert "format binary_little_endian" in header
    assert all(f"property uchar {c}" in header for c in ("red", "green", "blue"))
    assert int(header.split("element vertex ")[1].split()[0]) == 1280 * 1024
    assert "1310720 points with colour, " in out


def test_quickstart_works_with_the_example_catalogue(tmp_path):
    """Its first device has a protective cover that starts closed: the quickstart opens it."""
    out = run_example("quickstart.py", tmp_path, ZEMB_DEVICES=str(ROOT / "examples" / "devices.json"))
    assert "opened Zemb X2 Pro as an X1: 2048 x 1536" in out and "wrote out/points.ply" in out


def test_x1_capture_example(tmp_path):
    out = run_example("x1_capture.py", tmp_path)
    assert "refused: True - X1::Capture: capture option exposure_time_3d is 100000, outside 2 to 200" in out
    assert (tmp_path / "out" / "x1_settings.json").is_file()
    assert "cover: ProtectiveCoverStatus_Closing" in out


def files_in(directory):
    """{path: (inode, size, modification time)} of every file under `directory` but the cameras' state;
    a file replaced or rewritten gets another entry."""
    return {path.relative_to(directory).as_posix(): (path.stat().st_ino, path.stat().st_size, path.stat().st_mtime_ns)
            for path in directory.rglob("*") if path.is_file() and path.relative_to(directory).parts[0] != "state"}


def test_the_examples_write_files_of_their_own_and_run_twice(tmp_path):
    """Every example in one folder, each twice in a row: the second run succeeds over what the first left,
    and no file is written by two examples, so that running them all keeps every result."""
    written_by = {}
    for example in sorted(path.name for path in (ROOT / "examples").glob("*.py")):
        for _ in range(2):
            before = files_in(tmp_path)
            run_example(example, tmp_path)
            after = files_in(tmp_path)
            written = {path for path, stamp in after.items() if before.get(path) != stamp}
            for path in written:
                assert written_by.setdefault(path, example) == example, \
                    f"{path} is written by both {written_by[path]} and {example}"
    assert set(written_by) == set(files_in(tmp_path))


def test_groove_errors_example_maps_each_mode(tmp_path):
    out = run_example("groove_errors.py", tmp_path)
    medians = [float(line.split("median error ")[1].split()[0]) for line in out.splitlines() if "median error" in line]
    assert len(medians) == 5 and all(m > 0.001 for m in medians)  # every mode, each biased by the bounce
    picture = np.asarray(Image.open(tmp_path / "out" / "groove_errors.png"))
    assert picture.shape[1] > 5 * 50 and len(np.unique(picture.reshape(-1, 3), axis=0)) > 50
