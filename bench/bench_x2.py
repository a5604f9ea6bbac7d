"""A full X2 capture through PyZemb against a memset of the frame's bytes."""
import numpy
import PyZemb
import zemb_bench_baseline
import zemb_virtual as zv

from goals import Goal, measures
from primary_rays import x2_rays
from timing import SETTLE, best_interleaved, memset_of, rate

X2_PRO = "ZX2P2011B042"
CAPTURE = Goal("X2 Pro capture / memset of its frame (it renders and decodes both cameras' pattern pictures)", at_most=12)
CAPTURE_CAST = Goal("X2 Pro capture / bare Embree cast of both cameras' primary rays, same threads", at_most=2.5)
IS_OPEN = Goal("X2.IsOpen / bare pybind11 call", at_most=1.5)


class BareRenders:
    """What an X2 capture renders, through the ground-truth interface and nothing else: each camera's
    image and its pattern pictures, decoded and met with the projector's light planes (the left camera's
    points and confidence, the right camera's points), into the same handles each time. No matching of
    the two cameras' codes, which the interface does not offer: that, the filters and the maps are the
    capture's rest."""

    def __init__(self):
        size = PyZemb.Size(2048, 1536)
        self.left = PyZemb.ImageCreate(PyZemb.Mono8, size)
        self.right = PyZemb.ImageCreate(PyZemb.Mono8, size)
        self.points = PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsOnly, size)
        self.right_points = PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsOnly, size)
        self.confidence = zv.create_confidence_map(2048, 1536)

    def __call__(self):
        zv.render_into(X2_PRO, PyZemb.CameraID_Left, noisy=True, image=self.left, point_map=self.points,
                       confidence=self.confidence)
        zv.render_into(X2_PRO, PyZemb.CameraID_Right, noisy=True, image=self.right, point_map=self.right_points)

    def release(self):
        PyZemb.ImageDestroy(self.left)
        PyZemb.ImageDestroy(self.right)
        PyZemb.PointMapDestroy(self.points)
        PyZemb.PointMapDestroy(self.right_points)
        zv.release_map(self.confidence)


@measures(CAPTURE, CAPTURE_CAST)
def x2_capture():
    """Capture of the built-in X2 Pro (2048 x 1536: both images, points with their normals, depth,
    confidence and correspondence) and NumPy views of all of them, against a memset of the same bytes, and
    against the physical floor of it: a bare Embree cast of one primary ray per pixel of both cameras at
    the same scene, on the same threads (goal at most 2.5 x). Then the pipeline's share: the capture less
    bare renders of what it renders."""
    if not PyZemb.SystemInit():
        print(f"X2 capture: not measured, SystemInit failed ({PyZemb.GetLastErrorMessage()})")
        return
    camera = PyZemb.X2.Create(PyZemb.SystemFindDevice(X2_PRO))
    try:
        if not (camera.Open() and camera.OpenProtectiveCover()):
            print(f"X2 capture: not measured, the camera did not open ({PyZemb.GetLastErrorMessage()})")
            return
        options = PyZemb.X2_CaptureOptions()
        options.correspond2d = True
        options.enable_2d_in_capture = True
        left, right = PyZemb.CameraID.CameraID_Left, PyZemb.CameraID.CameraID_Right

        def capture():
            if not camera.Capture(options):
                raise RuntimeError(PyZemb.GetLastErrorMessage())
            return [numpy.asarray(m) for m in (camera.GetImage(left), camera.GetImage(right), camera.GetPointMap(),
                                               camera.GetDepthMap(), camera.GetConfidenceMap(),
                                               camera.GetCorrespondMap())]

        views = capture()  # warm-up: first touch of the frame's pages
        frame_bytes = sum(v.nbytes for v in views) + views[2].nbytes  # the normals beside the points
        cast = x2_rays(camera, X2_PRO, (left, right))
        agreement = cast.check()
        renders = BareRenders()
        try:
            renders()
            full, bare, memset, floor = best_interleaved([capture, renders, memset_of(frame_bytes), cast], repeat=5,
                                                       settle=SETTLE)
        finally:
            renders.release()
        print(f"X2 capture 2048x1536 ({frame_bytes / 1e6:.0f} MB frame): {full * 1e3:.0f} ms, memset of the frame's "
              f"bytes {memset * 1e3:.1f} ms ({rate(frame_bytes, memset)}), ratio {CAPTURE.record(full / memset)}")
        print(f"X2 primary rays of both cameras: {cast.rays / 1e6:.2f} M cast in {floor * 1e3:.2f} ms on "
              f"{cast.threads} threads (depth as the renderer's on {agreement:.1%} of its measured pixels), "
              f"capture ratio {CAPTURE_CAST.record(full / floor)}")
        rest = full - bare
        print(f"X2 capture pipeline: bare renders of both cameras' pattern pictures {bare * 1e3:.0f} ms (ratio to the "
              f"memset {bare / memset:.1f}), the rest {rest * 1e3:.0f} ms (matching the two cameras' codes, filters "
              f"and maps), ratio to the memset {rest / memset:.1f}")
        del views  # the frame's views end before the camera goes: its destroy is refused while they live
    finally:
        PyZemb.X2.Destroy(camera)
        PyZemb.SystemShutdown()


@measures(IS_OPEN)
def x2_trivial_call():
    """cam.IsOpen() of an open X2 against a bare pybind11 call that releases the lock. Goal: at most 1.5 x."""
    PyZemb.SystemInit()
    camera = PyZemb.X2.Create(PyZemb.SystemFindDevice(X2_PRO))
    try:
        if not camera.Open():
            print(f"X2.IsOpen: not measured, the camera did not open ({PyZemb.GetLastErrorMessage()})")
            return
        binding, baseline = best_interleaved([camera.IsOpen, zemb_bench_baseline.noop], number=200_000)
        print(f"X2.IsOpen {binding * 1e9:.0f} ns, bare pybind11 call {baseline * 1e9:.0f} ns, "
              f"ratio {IS_OPEN.record(binding / baseline)}")
    finally:
        PyZemb.X2.Destroy(camera)
        PyZemb.SystemShutdown()


BENCHMARKS = [x2_capture, x2_trivial_call]
