"""A destroy that would free memory a NumPy array or memoryview still shows raises BufferError, frees
nothing and leaves the handle valid; once the views are gone the same call succeeds. Each case runs in a
child interpreter with a time bound, since before this rule they ended the process with a signal."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

from conftest import MODULE_DIR, ROOT

X1_MINI, X2_PRO = "ZX1M2103A017", "ZX2P2011B042"

PRELUDE = f"""
import json, sys, threading, time
import numpy
import PyZemb as z
from zemb_virtual import cameras as hardware
assert z.SystemInit()

def x1():
    cam = z.X1.Create(z.SystemFindDevice("{X1_MINI}"))
    assert cam.Open() and cam.Capture(), z.GetLastErrorMessage()
    return cam

def x2():
    cam = z.X2.Create(z.SystemFindDevice("{X2_PRO}"))
    assert cam.Open() and cam.OpenProtectiveCoverAsync()
    hardware.advance_clock(5.0)
    assert cam.Capture(), z.GetLastErrorMessage()
    return cam
"""


def run_child(code, timeout=120):
    """What the child printed as JSON; the child must end by itself, within `timeout`, with status 0."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(MODULE_DIR), str(ROOT / "python")]))
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(PRELUDE) + textwrap.dedent(code)],
                            capture_output=True, text=True, timeout=timeout, env=env)
    assert result.returncode == 0, f"the child ended with status {result.returncode}:\n{result.stderr}"
    return json.loads(result.stdout)


# (what is viewed, the destroy, whether the handle is still alive): Python source run in the child.
CASES = {
    "X1.Destroy, point map": ("cam = x1(); held = cam.GetPointMap()", "z.X1.Destroy(cam)", "cam.IsValid()"),
    "X1.Destroy, normals": ("cam = x1(); held = cam.GetPointMap().GetNormalDataPtr()", "z.X1.Destroy(cam)",
                            "cam.IsValid()"),
    "X1.Destroy, image": ("cam = x1(); held = cam.GetImage()", "z.X1.Destroy(cam)", "cam.IsValid()"),
    "X1.Destroy, depth": ("cam = x1(); held = cam.GetDepthMap()", "z.X1.Destroy(cam)", "cam.IsValid()"),
    "X1.Destroy, confidence": ("cam = x1(); held = cam.GetConfidenceMap()", "z.X1.Destroy(cam)", "cam.IsValid()"),
    "X2.Destroy, correspondence": ("cam = x2(); held = cam.GetCorrespondMap()", "z.X2.Destroy(cam)",
                                   "cam.IsValid()"),
    "X2.Destroy, right image": ("cam = x2(); held = cam.GetImage(z.CameraID.CameraID_Right)", "z.X2.Destroy(cam)",
                                "cam.IsValid()"),
    "ImageDestroy": ("held = z.ImageCreate(z.ImageTypeEnum.BGR8, z.Size(640, 480))", "z.ImageDestroy(held)",
                     "held.IsValid()"),
    "Image.Destroy": ("held = z.ImageCreate(z.ImageTypeEnum.Mono8, z.Size(640, 480))", "z.Image.Destroy(held)",
                      "held.IsValid()"),
    "PointMapDestroy": ("held = z.PointMapCreate(z.PointMapTypeEnum.PointsOnly, z.Size(640, 480))",
                        "z.PointMapDestroy(held)", "held.IsValid()"),
    "PointMap.Destroy, normals": (
        "pm = z.PointMapCreate(z.PointMapTypeEnum.PointsNormals, z.Size(640, 480)); held = pm.GetNormalDataPtr()",
        "z.PointMap.Destroy(pm)", "pm.IsValid()"),
    "SystemShutdown": ("held = z.ImageCreate(z.ImageTypeEnum.Mono8, z.Size(640, 480))", "z.SystemShutdown()",
                       "z.SystemIsInited()"),
    "SystemShutdown, camera frame": ("cam = x1(); held = cam.GetPointMap()", "z.SystemShutdown()",
                                     "z.SystemIsInited() and cam.IsValid()"),
}

# How the view is made from `held`, and how many views that leaves alive.
VIEWS = {
    "numpy.asarray": ("view = numpy.asarray(held)", 1),
    "memoryview": ("view = memoryview(held)", 1),
    "view of a view": ("view = numpy.asarray(held)[1:3]", 1),
    "two arrays": ("view = [numpy.asarray(held), numpy.asarray(held)]", 2),
}


def outcome(case, view):
    setup, destroy, alive = CASES[case]
    make_view, _ = VIEWS[view]
    return run_child(f"""
        {setup}
        {make_view}
        try:
            {destroy}
            refusal = None
        except BufferError as error:
            refusal = str(error)
        alive_after_refusal = bool({alive})
        readable = float(numpy.nansum(numpy.asarray(view[0] if isinstance(view, list) else view, dtype=float)))
        del view
        {destroy}
        print(json.dumps({{"refusal": refusal, "alive_after_refusal": alive_after_refusal,
                           "alive_after_destroy": bool({alive}), "readable": readable == readable}}))
    """)


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_viewed_resource_is_not_destroyed(case):
    seen = outcome(case, "numpy.asarray")
    operation = CASES[case][1].split("(")[0].removeprefix("z.")
    assert seen["refusal"] is not None, "destroyed under a live view"
    assert seen["refusal"].startswith(f"{operation}: 1 view (NumPy array or memoryview) of ")
    assert "`del`" in seen["refusal"] and "numpy.array" in seen["refusal"]
    assert seen["alive_after_refusal"] is True and seen["readable"] is True
    assert seen["alive_after_destroy"] is False


@pytest.mark.parametrize("view", sorted(VIEWS))
def test_every_kind_of_view_counts(view):
    seen = outcome("PointMapDestroy", view)
    views = VIEWS[view][1]
    plural = "view (NumPy array or memoryview)" if views == 1 else "views (NumPy arrays or memoryviews)"
    assert seen["refusal"].startswith(f"PointMapDestroy: {views} {plural} of this point map ")
    assert seen["alive_after_refusal"] is True and seen["alive_after_destroy"] is False


def test_views_of_other_resources_do_not_hold_a_destroy():
    seen = run_child("""
        cam, other = x1(), z.PointMapCreate(z.PointMapTypeEnum.PointsOnly, z.Size(8, 8))
        kept = [numpy.asarray(other), numpy.asarray(cam.GetPointMap().Clone())]
        z.X1.Destroy(cam)
        image = z.ImageCreate(z.ImageTypeEnum.Mono8, z.Size(8, 8))
        z.ImageDestroy(image)
        print(json.dumps([cam.IsValid(), image.IsValid(), other.IsValid()]))
    """)
    assert seen == [False, False, True]


def test_copying_in_one_thread_while_another_destroys_the_camera():
    """Copies of the frame run in a loop while the main thread destroys the camera. A destroy that meets a
    copy under way is refused, one between copies frees the camera, a copy that starts while the library
    frees is refused with BufferError, and copies after the destroy are empty: never a signal, never
    another error. The copier pauses briefly after each copy so that destroys land both inside copies
    and between them; every round ends in a clean destroy."""
    seen = run_child("""
        rounds, refused_rounds, full, empty = 8, 0, 0, 0
        for _ in range(rounds):
            cam = z.X1.Create(z.SystemFindDevice("ZX2P2011B042"))  # the largest frame: long copies
            assert cam.Open(), z.GetLastErrorMessage()
            shape = numpy.asarray(cam.GetPointMap()).shape
            stop, copying = threading.Event(), threading.Event()
            copied, failures = [], []

            def copy_frames():
                while not stop.is_set():
                    try:
                        # Through a memoryview, since numpy.array(map) hides a refused export: it then
                        # makes a 0-d object array instead of raising.
                        with memoryview(cam.GetPointMap()) as view:
                            copying.set()  # the first destroy comes while this view is alive
                            copied.append(numpy.array(view).shape)
                    except BufferError as error:  # an export that met the destroy under way
                        if "is being destroyed by another thread" not in str(error):
                            failures.append(repr(error))
                    except Exception as error:
                        failures.append(repr(error))
                    time.sleep(0.0005)  # a moment with no view alive

            worker = threading.Thread(target=copy_frames, daemon=True)  # a failed check ends the child
            worker.start()
            copying.wait(30)
            deadline, refused = time.monotonic() + 30, False
            while True:
                try:
                    z.X1.Destroy(cam)
                    break
                except BufferError as error:
                    assert "of this camera's images and maps is alive" in str(error), error
                    refused = True
                    assert time.monotonic() < deadline, "the camera could not be destroyed in 30 s"
            refused_rounds += refused
            destroyed_at = len(copied)
            while len(copied) < destroyed_at + 3:  # copies of a destroyed camera's frame go on meanwhile
                time.sleep(0.001)
            stop.set()
            worker.join(30)
            assert not worker.is_alive()
            assert not failures, failures
            assert not cam.IsValid()
            # Whole frames until the destroy, nothing after it.
            whole = next(i for i, copy in enumerate(copied) if copy != shape)
            assert whole > 0 and all(numpy.prod(copy) == 0 for copy in copied[whole:]), copied
            full, empty = full + whole, empty + len(copied) - whole
        print(json.dumps({"rounds": rounds, "refused_rounds": refused_rounds, "full": full, "empty": empty}))
    """, timeout=120)
    assert seen["rounds"] == 8 and seen["refused_rounds"] > 0 and seen["full"] >= 8 and seen["empty"] >= 3 * 8, seen
