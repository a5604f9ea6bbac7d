"""The renderer's threads: by default as many as the cores the process may run on, ZEMB_RENDER_THREADS
overriding that, set_render_threads overriding both; and seeded captures byte for byte the same on any
number of threads."""
import os

import pytest

from camera_model import X1_MINI, X2_PRO
from conftest import run_python

CAPTURE_DIGESTS = """
import hashlib, json, numpy as np, PyZemb, zemb_virtual as zv
PyZemb.SystemInit()
zv.set_seed(11)

def digest(maps):
    return hashlib.sha256(b"".join(np.ascontiguousarray(np.asarray(m)).tobytes() for m in maps)).hexdigest()

mini = PyZemb.X1.Create(PyZemb.SystemFindDevice({mini!r}))
assert mini.Open() and mini.Capture(), PyZemb.GetLastErrorMessage()
points = mini.GetPointMap()
shots = [digest([mini.GetImage(), points, points.GetNormalDataPtr(), mini.GetDepthMap(), mini.GetConfidenceMap()])]
pro = PyZemb.X2.Create(PyZemb.SystemFindDevice({pro!r}))
assert pro.Open() and pro.OpenProtectiveCover(), PyZemb.GetLastErrorMessage()
options = PyZemb.X2_CaptureOptions()
options.correspond2d = True
options.enable_2d_in_capture = True
assert pro.Capture(options), PyZemb.GetLastErrorMessage()
points = pro.GetPointMap()
shots.append(digest([pro.GetImage(PyZemb.CameraID_Left), pro.GetImage(PyZemb.CameraID_Right), points,
                     points.GetNormalDataPtr(), pro.GetDepthMap(), pro.GetConfidenceMap(), pro.GetCorrespondMap()]))
print(json.dumps([zv.render_threads(), shots]))
"""


def test_seeded_captures_are_the_same_on_any_number_of_threads():
    """An X1 Mini and an X2 Pro capture after the same seed, each in a new process on 1, 2, 3, 7 and 16
    threads and on the default: the same frames byte for byte (tiles and bands shared out differently
    must not change a pixel)."""
    runs = {threads: run_python(CAPTURE_DIGESTS.format(mini=X1_MINI, pro=X2_PRO), timeout=120,
                                ZEMB_RENDER_THREADS=threads)
            for threads in ("1", "2", "3", "7", "16", "")}
    assert [runs[t][0] for t in ("1", "2", "3", "7", "16")] == [1, 2, 3, 7, 16]
    frames = {str(shots) for _, shots in runs.values()}
    assert len(frames) == 1, frames
    assert len(set(runs["1"][1])) == 2


THREADS_AT_START = """
import json, os
cores = sorted(os.sched_getaffinity(0))[:{cores}]
os.sched_setaffinity(0, cores)
import zemb_virtual as zv
before = zv.render_threads()
zv.set_render_threads(5)
print(json.dumps([len(cores), before, zv.render_threads()]))
"""


@pytest.mark.parametrize("variable, expected", [
    ("", "cores"), ("1", 1), ("4", 4), ("64", 64), ("1000", 64), ("99999999999999999999", 64),
    ("0", "cores"), ("-3", "cores"), ("two", "cores"), ("3 threads", "cores"), ("2.5", "cores"),
])
def test_threads_follow_the_cores_unless_the_variable_says_otherwise(variable, expected):
    """On two of the process's cores (one where the machine has one): the cores, or what
    ZEMB_RENDER_THREADS asks (capped at 64, ignored unless a whole number from 1 up); set_render_threads
    overrides both."""
    cores, threads, after_set = run_python(THREADS_AT_START.format(cores=2), ZEMB_RENDER_THREADS=variable)
    assert cores == min(2, len(os.sched_getaffinity(0)))
    assert threads == (cores if expected == "cores" else expected)
    assert after_set == 5


HELPERS_AFTER_A_CAPTURE = """
import json, os
os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:{cores}])
import PyZemb  # the camera interface alone
PyZemb.SystemInit()
camera = PyZemb.X1.Create(PyZemb.SystemFindDevice({serial!r}))
before = len(os.listdir("/proc/self/task"))
assert camera.Open() and camera.Capture(), PyZemb.GetLastErrorMessage()
print(json.dumps(len(os.listdir("/proc/self/task")) - before))
"""


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 3, reason="needs three cores")
def test_a_capture_through_the_camera_interface_alone_uses_the_cores():
    """A program that never imports zemb_virtual: its first capture on three cores starts two helper
    threads beside the caller, and none on one render thread."""
    started = {variable: run_python(HELPERS_AFTER_A_CAPTURE.format(cores=3, serial=X1_MINI),
                                    ZEMB_RENDER_THREADS=variable) for variable in ("", "1")}
    assert started[""] - started["1"] == 2


def test_the_count_set_is_checked(system):
    import zemb_virtual as zv

    kept = zv.render_threads()
    for wrong in (0, -1, 65):
        with pytest.raises(zv.ZembVirtualError, match="threads must be 1 to 64"):
            zv.set_render_threads(wrong)
        assert zv.render_threads() == kept
