"""Resident memory of an open camera after one capture, against the frame it hands out: every image and
map its getters return. Each camera is measured in a fresh interpreter, so that nothing else the run
did is counted."""
import json
import os
import subprocess
import sys
import textwrap

from goals import Goal, measures

CAMERAS = {"X2 Pro as an X2": ("X2", "ZX2P2011B042"), "X1 Mini as an X1": ("X1", "ZX1M2103A017")}
GOALS = {name: Goal(f"{name}: resident memory after a capture / its frame", at_most=1.5) for name in CAMERAS}

MEASURE = textwrap.dedent("""
    import json, os, sys
    import numpy
    import PyZemb

    def resident():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    kind, serial = sys.argv[1:]
    assert PyZemb.SystemInit(), PyZemb.GetLastErrorMessage()
    before = resident()
    if kind == "X2":
        camera = PyZemb.X2.Create(PyZemb.SystemFindDevice(serial))
        assert camera.Open() and camera.OpenProtectiveCover(), PyZemb.GetLastErrorMessage()
        opened = resident()
        assert camera.Capture(), PyZemb.GetLastErrorMessage()
        left, right = PyZemb.CameraID.CameraID_Left, PyZemb.CameraID.CameraID_Right
        maps = [camera.GetImage(left), camera.GetImage(right), camera.GetPointMap(), camera.GetDepthMap(),
                camera.GetConfidenceMap(), camera.GetCorrespondMap()]
    else:
        camera = PyZemb.X1.Create(PyZemb.SystemFindDevice(serial))
        assert camera.Open(), PyZemb.GetLastErrorMessage()
        opened = resident()
        assert camera.Capture(), PyZemb.GetLastErrorMessage()
        maps = [camera.GetImage(), camera.GetPointMap(), camera.GetDepthMap(), camera.GetConfidenceMap()]
    normals = camera.GetPointMap().GetNormalDataPtr()
    frame = sum(numpy.asarray(m).nbytes for m in maps + [normals])
    print(json.dumps({"before": before, "opened": opened, "captured": resident(), "frame": frame}))
""")


@measures(*GOALS.values())
def camera_memory():
    """Resident memory of an open camera after a capture with its current (default) options: what the
    process gained from before the camera was made, against the bytes of the frame it hands out. Goal: at
    most 1.5 x. The whole process's resident memory is shown beside it."""
    for name, (kind, serial) in CAMERAS.items():
        run = subprocess.run([sys.executable, "-c", MEASURE, kind, serial], capture_output=True, text=True,
                             env=dict(os.environ))
        if run.returncode != 0:
            print(f"memory of the {name}: not measured ({run.stderr.strip().splitlines()[-1:]})")
            continue
        m = json.loads(run.stdout)
        held = m["captured"] - m["before"]
        print(f"memory of the {name}: frame {m['frame'] / 1e6:.0f} MB; the camera holds {(m['opened'] - m['before']) / 1e6:.0f} MB "
              f"open, {held / 1e6:.0f} MB after a capture, ratio {GOALS[name].record(held / m['frame'])}; the "
              f"process {m['captured'] / 1e6:.0f} MB in all ({m['captured'] / m['frame']:.2f}x the frame)")


BENCHMARKS = [camera_memory]
