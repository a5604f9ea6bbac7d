"""An X1 camera in more depth: capture options, automatic exposure, settings files and the protective
cover. Uses the first device that has a cover (the built-in X2 Pro, used here as an X1) and writes its
files to out/. Written on the zemb layer: zemb.check raises zemb.ZembError with the library's reason
when a call fails, and the camera is closed and destroyed however the block ends.
"""
import pathlib

import numpy as np

import PyZemb
import zemb
from zemb import check

OUT = pathlib.Path("out")


def summary(camera: PyZemb.X1) -> str:
    points = np.asarray(camera.GetPointMap())
    z = points[..., 2][np.isfinite(points[..., 2])]
    return f"{z.size} points, depth {z.min():.1f} to {z.max():.1f} mm" if z.size else "no points"


def run(camera: PyZemb.X1) -> None:
    print("cover:", check(camera.GetProtectiveCoverStatus()).name)

    # Options: HDR of two exposures, averaged scans, smoothing, normals, a region of interest.
    opts = PyZemb.X1_CaptureOptions()
    opts.hdr_exposure_times = 2
    opts.SetHDRExposureTimeContent(0, 11)
    opts.SetHDRExposureTimeContent(1, 60)
    opts.scan_times = 2
    opts.smoothness = PyZemb.SmoothnessLevel.SmoothnessLevel_Weak
    opts.calc_normal = True
    opts.roi = camera.AutoAdjustRoi(PyZemb.ROI(500, 380, 1000, 760))  # made valid for this sensor
    check(camera.Capture(opts))
    print("HDR capture in", (opts.roi.x, opts.roi.y, opts.roi.width, opts.roi.height), ":", summary(camera))

    # A value out of range is refused with the member and its range; the frame stays as it was.
    bad = PyZemb.X1_CaptureOptions()
    bad.exposure_time_3d = 100000
    try:
        check(camera.Capture(bad))
    except zemb.ZembError as error:
        print("refused: True -", error.message)

    # Automatic exposure from trial captures, then a capture with it.
    auto = check(camera.GetAutoCaptureSetting())
    check(camera.Capture(auto))
    print("auto exposure", auto.exposure_time_3d, ":", summary(camera))

    # Settings: the whole configuration to a file and back; capture options kept on the device itself.
    OUT.mkdir(exist_ok=True)
    settings = OUT / "x1_settings.json"
    check(camera.SaveSettingToFile(str(settings)))
    check(camera.LoadSettingFromFile(str(settings)))
    check(camera.SaveCaptureOptionParameters(auto))
    kept = check(camera.LoadCaptureOptionParameters())
    print("settings in", settings, "; the device keeps exposure", kept.exposure_time_3d)
    print("temperatures: sensor %.1f C, projector %.1f C" % (
        check(camera.GetCameraTemperature(PyZemb.CameraTempSelector.CameraTempSelector_Sensor)),
        check(camera.GetProjectorTemperature())))

    check(camera.CloseProtectiveCoverAsync())  # returns at once
    print("cover:", check(camera.GetProtectiveCoverStatus()).name)


with zemb.System():
    device = next(d for d in zemb.list_devices() if check(d.GetDeviceInfo()).support_protective_cover)
    # The cover protects the projector: open_x1 opens it before handing over the camera (waiting for the
    # motor), and closes and destroys the camera at the end of the block.
    with zemb.open_x1(device, PyZemb.CameraID.CameraID_Left) as camera:
        run(camera)
