"""An X1 camera in more depth: capture options, automatic exposure, settings files and the protective
cover. Uses the first device that has a cover (the built-in X2 Pro, used here as an X1) and writes its
files to out/.
"""
import pathlib

import numpy as np

import PyZemb

OUT = pathlib.Path("out")


def check(ok: bool, what: str) -> None:
    if not ok:
        raise SystemExit(f"{what} failed: {PyZemb.GetLastErrorMessage()}")


def summary(camera: PyZemb.X1) -> str:
    points = np.asarray(camera.GetPointMap())
    z = points[..., 2][np.isfinite(points[..., 2])]
    return f"{z.size} points, depth {z.min():.1f} to {z.max():.1f} mm" if z.size else "no points"


check(PyZemb.SystemInit(), "SystemInit")
_, devices = PyZemb.SystemListDevices(PyZemb.SystemListDeviceTypeEnum.All)
device = next(d for d in devices if d.GetDeviceInfo()[1].support_protective_cover)
camera = PyZemb.X1.Create(device, PyZemb.CameraID.CameraID_Left)
check(camera.Open(), "Open")

# The cover protects the projector: open it before capturing (the synchronous call waits for the motor).
check(camera.OpenProtectiveCover(), "OpenProtectiveCover")
print("cover:", camera.GetProtectiveCoverStatus()[1].name)

# Options: HDR of two exposures, averaged scans, smoothing, normals, a region of interest.
opts = PyZemb.X1_CaptureOptions()
opts.hdr_exposure_times = 2
opts.SetHDRExposureTimeContent(0, 11)
opts.SetHDRExposureTimeContent(1, 60)
opts.scan_times = 2
opts.smoothness = PyZemb.SmoothnessLevel.SmoothnessLevel_Weak
opts.calc_normal = True
opts.roi = camera.AutoAdjustRoi(PyZemb.ROI(500, 380, 1000, 760))  # made valid for this sensor
check(camera.Capture(opts), "Capture")
print("HDR capture in", (opts.roi.x, opts.roi.y, opts.roi.width, opts.roi.height), ":", summary(camera))

# A value out of range is refused with the member and its range; the frame stays as it was.
bad = PyZemb.X1_CaptureOptions()
bad.exposure_time_3d = 100000
print("refused:", camera.Capture(bad) is False, "-", PyZemb.GetLastErrorMessage())

# Automatic exposure from trial captures, then a capture with it.
ok, auto = camera.GetAutoCaptureSetting()
check(ok, "GetAutoCaptureSetting")
check(camera.Capture(auto), "Capture")
print("auto exposure", auto.exposure_time_3d, ":", summary(camera))

# Settings: the whole configuration to a file and back; capture options kept on the device itself.
OUT.mkdir(exist_ok=True)
settings = OUT / "x1_settings.json"
check(camera.SaveSettingToFile(str(settings)), "SaveSettingToFile")
check(camera.LoadSettingFromFile(str(settings)), "LoadSettingFromFile")
check(camera.SaveCaptureOptionParameters(auto), "SaveCaptureOptionParameters")
ok, kept = camera.LoadCaptureOptionParameters()
print("settings in", settings, "; the device keeps exposure", kept.exposure_time_3d)
print("temperatures: sensor %.1f C, projector %.1f C" % (
    camera.GetCameraTemperature(PyZemb.CameraTempSelector.CameraTempSelector_Sensor)[1],
    camera.GetProjectorTemperature()[1]))

check(camera.CloseProtectiveCoverAsync(), "CloseProtectiveCoverAsync")  # returns at once
print("cover:", camera.GetProtectiveCoverStatus()[1].name)
camera.Close()
PyZemb.X1.Destroy(camera)
PyZemb.SystemShutdown()
