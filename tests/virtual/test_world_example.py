"""examples/world_truth.py runs as a user runs it and leaves its picture in out/."""
import os
import subprocess
import sys

from conftest import MODULE_DIR, ROOT
from file_formats import read_png


def test_world_truth_example_saves_the_marker_picture(tmp_path):
    env = dict(os.environ, PYTHONPATH=str(MODULE_DIR))
    env.pop("ZEMB_SCENE", None)
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "world_truth.py")], cwd=tmp_path, env=env,
                         capture_output=True, text=True, check=True).stdout
    assert out.count("marker ") == 4 and "saved out/true_centres.png" in out
    colour_type, bit_depth, pixels = read_png(tmp_path / "out" / "true_centres.png")
    assert (colour_type, bit_depth, pixels.shape[:2]) == (0, 8, (224, 680))
    assert pixels.min() < 20 and pixels.max() == 255  # dark print, white crosses
