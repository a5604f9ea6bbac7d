"""examples/x2_stereo.py runs on the virtual library and writes what it says it writes."""
import os
import subprocess
import sys

import numpy as np

from conftest import MODULE_DIR, ROOT


def test_x2_stereo_example(tmp_path, zemb):
    env = dict(os.environ, PYTHONPATH=str(MODULE_DIR))
    run = subprocess.run([sys.executable, str(ROOT / "examples" / "x2_stereo.py")], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    out = tmp_path / "out"
    for name in ("x2_pair.png", "x2_correspondence.png", "x2_points.ply", "x2_line_scan.ply"):
        assert f"wrote out/{name}" in run.stdout
    pair = zemb.Image.CreateFromFile(str(out / "x2_pair.png"))
    assert (pair.GetSize().width, pair.GetSize().height) == (4096, 1536)
    picture = np.asarray(zemb.Image.CreateFromFile(str(out / "x2_correspondence.png")))
    assert picture.shape == (1536, 2048, 3) and (picture.sum(axis=2) == 0).mean() < 0.3
    for cloud in ("x2_points.ply", "x2_line_scan.ply"):
        assert (out / cloud).read_bytes().startswith(b"ply\n")
    counts = [int(line.split()[2]) for line in run.stdout.splitlines() if line.startswith("line scan:")]
    assert counts == sorted(counts) and counts[-1] > 0
