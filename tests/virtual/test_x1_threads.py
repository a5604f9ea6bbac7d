"""X1 cameras used from several Python threads: cameras of two devices work in parallel, one camera
serialises its own operations."""
import threading

import numpy as np

from camera_fixtures import X2_PRO, devices, mini, open_camera  # noqa: F401 (fixtures)
from zemb_virtual import cameras as hardware


def test_two_cameras_on_two_devices_capture_in_two_threads(zemb, mini, devices):
    pro = open_camera(zemb, X2_PRO)
    assert pro.OpenProtectiveCoverAsync() is True
    hardware.advance_clock(2)
    results = {}

    def run(name, camera):
        results[name] = [camera.Capture() for _ in range(3)]

    threads = [threading.Thread(target=run, args=(n, c)) for n, c in (("mini", mini), ("pro", pro))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {"mini": [True] * 3, "pro": [True] * 3}
    assert np.isfinite(np.array(mini.GetPointMap())[..., 2]).mean() > 0.9
    assert np.isfinite(np.array(pro.GetPointMap())[..., 2]).mean() > 0.5


def test_one_camera_from_two_threads_is_serialised(zemb, mini):
    """2-D captures with two exposures from two threads: the camera takes one at a time, so the image
    it holds afterwards is one capture's whole, never parts of two."""
    def bands(image):
        return image.astype(float).reshape(16, -1).mean(axis=1)

    references = {}
    for exposure in (5, 60):
        opts = zemb.X1_CaptureOptions()
        opts.exposure_time_2d = exposure
        assert mini.Capture2D(opts) is True
        references[exposure] = bands(np.array(mini.GetImage()))
    results = []

    def run(exposure):
        opts = zemb.X1_CaptureOptions()
        opts.exposure_time_2d = exposure
        results.extend(mini.Capture2D(opts) for _ in range(3))

    threads = [threading.Thread(target=run, args=(e,)) for e in references]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [True] * 6
    final = bands(np.array(mini.GetImage()))
    assert any(np.allclose(final, reference, rtol=0.05) for reference in references.values())
