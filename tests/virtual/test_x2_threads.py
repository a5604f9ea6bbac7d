"""X2 cameras used from several Python threads: an X2 and an X1 on two devices work in parallel, one X2
serialises its own operations."""
import copy
import json
import tempfile
import threading

import numpy as np
import pytest

from camera_fixtures import X2_PRO, devices, mini, restore  # noqa: F401 (fixtures)
from conftest import ROOT
from stereo import load_catalogue, open_x2, x2  # noqa: F401 (fixtures)


def run_together(*jobs):
    """Runs each job in its own thread and returns their results in order."""
    results = [None] * len(jobs)

    def run(i, job):
        results[i] = job()

    threads = [threading.Thread(target=run, args=(i, job)) for i, job in enumerate(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def test_an_x2_and_an_x1_on_two_devices_capture_in_two_threads(zemb, mini, devices):
    cam = open_x2(zemb, X2_PRO)
    opts = zemb.X2_CaptureOptions()
    opts.enable_2d_in_capture = False
    results = run_together(lambda: [cam.Capture(opts) for _ in range(3)],
                           lambda: [mini.Capture() for _ in range(3)])
    assert results == [[True] * 3, [True] * 3]
    assert np.isfinite(np.array(cam.GetPointMap())[..., 2]).mean() > 0.5
    assert np.isfinite(np.array(mini.GetPointMap())[..., 2]).mean() > 0.9


def test_two_x2_on_two_devices_work_out_settings_in_two_threads(zemb, tmp_path):
    """The shared trial-capture code runs for two cameras at once; each gets what it gets alone."""
    catalogue = json.loads((ROOT / "examples" / "devices.json").read_text())
    twin = copy.deepcopy(catalogue["devices"][0])
    twin["serial_number"], twin["port"] = "ZX2P2204C119", "eth1"
    catalogue["devices"] = [catalogue["devices"][0], twin]
    path = tmp_path / "two_x2.json"
    path.write_text(json.dumps(catalogue))
    serials = [d["serial_number"] for d in catalogue["devices"]]
    load_catalogue(path)
    try:
        assert zemb.SystemInit()
        cams = [open_x2(zemb, serial) for serial in serials]
        alone = [cam.GetAutoNoiseRemovalSetting(zemb.X2_CaptureOptions())[1].noise_removal_distance for cam in cams]
        together = run_together(*[lambda c=cam: c.GetAutoNoiseRemovalSetting(zemb.X2_CaptureOptions()) for cam in cams])
        assert [ok for ok, _ in together] == [True, True]
        assert [o.noise_removal_distance for _, o in together] == [pytest.approx(a, rel=0.02) for a in alone]
        for serial in serials:
            restore(serial)
    finally:
        zemb.SystemShutdown()
        load_catalogue(None)


def test_one_x2_from_two_threads_is_serialised(zemb, x2):
    """2-D captures of the left camera with two exposures from two threads, while a third thread saves the
    pattern pictures: the camera takes one operation at a time, so the image it holds afterwards is one
    capture's whole, and the archive is whole."""
    left = zemb.CameraID.CameraID_Left

    def bands(image):
        return image.astype(float).reshape(16, -1).mean(axis=1)

    def options(exposure):
        opts = zemb.X2_CaptureOptions()
        opts.exposure_time_2d = exposure
        return opts

    references = {}
    for exposure in (5, 60):
        assert x2.Capture2D(left, options(exposure)) is True
        references[exposure] = bands(np.array(x2.GetImage(left)))
    assert x2.Capture() is True
    with tempfile.TemporaryDirectory() as folder:
        paths = [f"{folder}/{i}.npz" for i in range(2)]
        results = run_together(*[lambda e=e: [x2.Capture2D(left, options(e)) for _ in range(3)] for e in references],
                               lambda: [x2.SaveEncodedImagesData(p) for p in paths])
        assert results == [[True] * 3, [True] * 3, [True] * 2]
        final = bands(np.array(x2.GetImage(left)))
        assert any(np.allclose(final, reference, rtol=0.05) for reference in references.values())
        with open(paths[0], "rb") as a, open(paths[1], "rb") as b:
            assert a.read() == b.read()  # the same measurement, whatever the 2-D captures did between
