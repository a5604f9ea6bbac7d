"""X1 captures and calls against baselines measured in the same run."""
import copy
import ctypes
import json
import os
import pathlib
import tempfile
import threading

import numpy as np

import PyZemb
import zemb_bench_baseline
import zemb_virtual as zv

from goals import Goal, measures
from primary_rays import x1_rays
from timing import SETTLE, best_interleaved, memset_of, rate

X1_MINI, X2_PRO = "ZX1M2103A017", "ZX2P2011B042"
CAPTURE = Goal("X1 Mini capture / memset of its frame (it renders and decodes its pattern pictures)", at_most=12)
CAPTURE_CAST = Goal("X1 Mini capture / bare Embree cast of its camera's primary rays, same threads", at_most=2.5)
PIPELINE = Goal("X1 Mini capture less its bare render / memset of its frame", at_most=2)
TWO_CAMERAS = Goal("two X1 cameras in two threads, throughput against one after the other", at_least=1.7)
IS_OPEN = Goal("X1.IsOpen / bare pybind11 call", at_most=1.5)


def open_x1(serial):
    """An open X1 of device `serial` (the X2 Pro's cover opened: it starts closed)."""
    camera = PyZemb.X1.Create(PyZemb.SystemFindDevice(serial))
    assert camera.Open(), PyZemb.GetLastErrorMessage()
    if serial == X2_PRO:
        assert camera.OpenProtectiveCover(), PyZemb.GetLastErrorMessage()
    return camera


def _full_capture(camera, opts):
    assert camera.Capture(opts)
    return np.asarray(camera.GetPointMap())


class BareRender:
    """What the capture renders, through the ground-truth interface and nothing else: the X1 Mini's image,
    points and confidence at the default exposure, noisy, into the same handles each time."""

    def __init__(self):
        size = PyZemb.Size(1280, 1024)
        self.image = PyZemb.ImageCreate(PyZemb.RGB8, size)
        self.points = PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsOnly, size)
        self.confidence = zv.create_confidence_map(1280, 1024)

    def __call__(self):
        zv.render_into(X1_MINI, noisy=True, image=self.image, point_map=self.points, confidence=self.confidence)

    def release(self):
        PyZemb.ImageDestroy(self.image)
        PyZemb.PointMapDestroy(self.points)
        zv.release_map(self.confidence)


@measures(CAPTURE, CAPTURE_CAST, PIPELINE)
def capture_against_memset():
    """A full X1 Mini capture through PyZemb (Capture, GetPointMap, numpy.asarray) against a memset of the
    frame's bytes (image, points, normals, depth, confidence), and against the physical floor of it: a bare
    Embree cast of one primary ray per pixel of its camera at the same scene, on the same threads (goal
    at most 2.5 x). Then the pipeline's share: the capture less a bare render of what it renders, against
    the same memset (what follows the exposure stays cheap next to the renderer)."""
    PyZemb.SystemInit()
    camera = open_x1(X1_MINI)
    opts = PyZemb.X1_CaptureOptions()
    _full_capture(camera, opts)  # warm: the frame and work memory exist from the first capture on
    bare = BareRender()
    bare()
    cast = x1_rays(camera, X1_MINI)
    agreement = cast.check()
    frame_bytes = 1280 * 1024 * (3 + 8 * (3 + 3 + 1 + 1))
    capture, render, memset, floor = best_interleaved(
        [lambda: _full_capture(camera, opts), bare, memset_of(frame_bytes), cast], repeat=7, settle=SETTLE)
    print(f"X1 Mini capture: {capture * 1e3:.1f} ms, memset of its {frame_bytes / 1e6:.1f} MB frame "
          f"{memset * 1e3:.2f} ms ({rate(frame_bytes, memset)}), ratio {CAPTURE.record(capture / memset)}")
    print(f"X1 Mini primary rays: {cast.rays / 1e6:.2f} M cast in {floor * 1e3:.2f} ms on {cast.threads} threads "
          f"(depth as the renderer's on {agreement:.1%} of its measured pixels), capture ratio "
          f"{CAPTURE_CAST.record(capture / floor)}")
    pipeline = capture - render
    print(f"X1 Mini capture pipeline: bare render {render * 1e3:.1f} ms, the rest {pipeline * 1e3:.1f} ms, "
          f"ratio to the memset {PIPELINE.record(pipeline / memset)}")
    bare.release()
    PyZemb.X1.Destroy(camera)
    PyZemb.SystemShutdown()


def _library():
    return ctypes.CDLL(os.path.join(os.path.dirname(PyZemb.__file__), "zemb_virtual", "lib", "libZemb.so.1"))


def _render_threads(count):
    assert _library().zemb_virtual_set_render_threads(count) == 0


def _twin_catalogue(directory):
    """A catalogue of two identical X1 Minis (the example catalogue's), so both threads do equal work."""
    examples = pathlib.Path(__file__).resolve().parents[1] / "examples" / "devices.json"
    catalogue = json.loads(examples.read_text())
    mini = next(d for d in catalogue["devices"] if d["name"] == "Zemb X1 Mini")
    twin = copy.deepcopy(mini)
    twin["serial_number"] = mini["serial_number"][:-1] + "9"
    path = pathlib.Path(directory) / "twins.json"
    path.write_text(json.dumps({"version": 1, "devices": [mini, twin]}))
    return str(path), [mini["serial_number"], twin["serial_number"]]


@measures(TWO_CAMERAS)
def two_cameras_in_two_threads():
    """Captures of two cameras on two devices from two Python threads against the same captures one
    after the other, on two identical devices. Goal: at least 1.7 x the throughput. Each render runs on
    one thread here, so that what is measured is the cameras working in parallel, not the renderer's own
    threads."""
    directory = tempfile.mkdtemp()
    path, serials = _twin_catalogue(directory)
    assert _library().zemb_virtual_load_catalogue(path.encode()) == 0, PyZemb.GetLastErrorMessage()
    PyZemb.SystemInit()
    threads = zv.render_threads()
    _render_threads(1)
    cameras = [open_x1(serial) for serial in serials]
    opts = PyZemb.X1_CaptureOptions()
    for camera in cameras:
        camera.Capture(opts)
    rounds = 3

    def run(camera):
        for _ in range(rounds):
            assert camera.Capture(opts)

    def one_after_the_other():
        for camera in cameras:
            run(camera)

    def in_two_threads():
        threads = [threading.Thread(target=run, args=(camera,)) for camera in cameras]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    # Taking turns, the best of each: the machine's own speed drifts over seconds.
    serial, parallel = best_interleaved([one_after_the_other, in_two_threads], repeat=3)
    print(f"two cameras: {2 * rounds} captures in {serial:.2f} s one after the other, {parallel:.2f} s in two "
          f"threads, throughput ratio {TWO_CAMERAS.record(serial / parallel)} on {os.cpu_count()} cores")
    for camera in cameras:
        PyZemb.X1.Destroy(camera)
    _render_threads(threads)
    PyZemb.SystemShutdown()
    assert _library().zemb_virtual_load_catalogue(None) == 0  # the built-in devices again


@measures(IS_OPEN)
def trivial_call():
    """cam.IsOpen() against a bare pybind11 call that releases the lock. Goal: at most 1.5 x."""
    PyZemb.SystemInit()
    camera = open_x1(X1_MINI)
    binding, baseline = best_interleaved([camera.IsOpen, zemb_bench_baseline.noop], number=200_000)
    print(f"X1.IsOpen {binding * 1e9:.0f} ns, bare pybind11 call {baseline * 1e9:.0f} ns, "
          f"ratio {IS_OPEN.record(binding / baseline)}")
    PyZemb.X1.Destroy(camera)
    PyZemb.SystemShutdown()


BENCHMARKS = [capture_against_memset, two_cameras_in_two_threads, trivial_call]
