"""The examples on the zemb layer run as a user runs them, each in its own process and directory."""
import subprocess
import sys

import numpy as np
import pytest

from conftest import ROOT, child_environment


def test_replay_open3d_records_replays_and_renders(tmp_path):
    pytest.importorskip("open3d")
    environment = child_environment(ZEMB_STATE_DIR=str(tmp_path / "state"))
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):  # no display: the example renders offscreen
        environment.pop(name, None)
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "replay_open3d.py")], cwd=tmp_path,
                            env=environment, capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert sorted(path.name for path in (tmp_path / "out" / "recording").iterdir()) == \
        [f"frame-00000{i}.npz" for i in range(3)]
    replayed = [line for line in lines if line.startswith("replayed ")]
    assert len(replayed) == 3 and all(line.endswith("identical to the recording: True") for line in replayed)
    from PIL import Image

    picture = np.asarray(Image.open(tmp_path / "out" / "replay.png"))
    assert picture.shape[:2] == (600, 800)
    # The cloud covers the middle of the picture and leaves the background (the corners' colour) around it.
    background = picture[0, 0, :3].astype(int)
    drawn = (np.abs(picture[..., :3].astype(int) - background) > 20).any(axis=2)
    assert 0.2 < drawn.mean() < 0.8
    assert drawn[300, 400] and not drawn[10, 10] and not drawn[590, 790]
