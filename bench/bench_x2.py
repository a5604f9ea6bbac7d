"""A full X2 capture through PyZemb against a memset of the frame's bytes."""
import numpy
import PyZemb

from timing import best_per_call

X2_PRO = "ZX2P2011B042"


def x2_capture():
    """Capture of the built-in X2 Pro (2048 x 1536: both images, points with their normals, depth,
    confidence and correspondence) and NumPy views of all of them, against numpy filling a buffer of the
    same bytes."""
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
        buffer = numpy.empty(frame_bytes, numpy.uint8)
        buffer.fill(0)
        memset = best_per_call(lambda: buffer.fill(0), number=3, repeat=5)
        full = best_per_call(capture, number=1, repeat=5)
        print(f"X2 capture 2048x1536 ({frame_bytes / 1e6:.0f} MB frame): {full * 1e3:.0f} ms, memset of the frame's "
              f"bytes {memset * 1e3:.1f} ms, ratio {full / memset:.1f} (goal at most 10)")
    finally:
        PyZemb.X2.Destroy(camera)
        PyZemb.SystemShutdown()


BENCHMARKS = [x2_capture]
