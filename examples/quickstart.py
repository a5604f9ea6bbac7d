"""PyZemb quick start: list the devices, open the first one as an X1, capture, and write what it saw:

    out/image.png    the 2-D image
    out/points.ply   the point cloud with the image's colours (binary PLY, millimetres, one point per
                     pixel: NaN where nothing was measured)
    out/depth.png    the depth as a colour picture: near is red, far is blue, black where nothing was measured

Runs on the virtual library's built-in devices; set ZEMB_DEVICES to a catalogue such as
examples/devices.json to see others. `make demo` runs it.
"""
import pathlib
from typing import NoReturn

import numpy as np
import numpy.typing as npt

import PyZemb

OUT = pathlib.Path("out")


def fail(what: str) -> NoReturn:
    raise SystemExit(f"{what} failed: {PyZemb.GetLastErrorMessage()}")


def depth_picture(depth: npt.NDArray[np.float64]) -> PyZemb.Image:
    """An RGB8 image of a depth map: a blue-to-red scale over the measured range, black where unmeasured."""
    measured = depth > 0
    height, width = depth.shape
    picture = PyZemb.ImageCreate(PyZemb.ImageTypeEnum.RGB8, PyZemb.Size(width, height))
    pixels = np.asarray(picture)
    pixels[:] = 0
    if measured.any():
        near, far = np.percentile(depth[measured], [1, 99])
        t = np.clip((depth - near) / max(far - near, 1e-9), 0, 1)  # 0 near, 1 far
        scale = np.stack([np.clip(1.5 - np.abs(4 * t - k), 0, 1) for k in (1, 2, 3)], axis=-1)  # red, green, blue
        pixels[measured] = (255 * scale[measured]).astype(np.uint8)
    return picture


print("Zemb library", PyZemb.GetVersion())
if not PyZemb.SystemInit():
    fail("SystemInit")

status, devices = PyZemb.SystemListDevices(PyZemb.SystemListDeviceTypeEnum.All)
print(f"{len(devices)} device(s) found (status {status})")
for device in devices:
    ok, info = device.GetDeviceInfo()
    if ok:
        uses = " and ".join(use for use, supported in (("X1", info.support_x1), ("X2", info.support_x2)) if supported)
        print(f"  {info.name}  serial {info.sn}, {info.type.name} port {info.port}, use as {uses}")
if not devices:
    raise SystemExit("no device to capture with")

camera = PyZemb.X1.Create(devices[0])
if not camera.Open():
    fail("Open")
ok, size = camera.GetCameraResolution()
ok, info = devices[0].GetDeviceInfo()
print(f"opened {info.name} as an X1: {size.width} x {size.height}")
# A device with a protective cover may start with it closed; it takes a moment to open.
if info.support_protective_cover and not camera.OpenProtectiveCover():
    fail("OpenProtectiveCover")
if not camera.Capture(PyZemb.X1_CaptureOptions()):
    fail("Capture")

OUT.mkdir(exist_ok=True)
image, points, depth = camera.GetImage(), camera.GetPointMap(), camera.GetDepthMap()
measured = np.isfinite(np.asarray(points)[..., 2])
written = [
    (OUT / "image.png", image.SaveImage(str(OUT / "image.png")), "2-D image"),
    (OUT / "points.ply", points.SaveWithImage(str(OUT / "points.ply"), image), f"{measured.size} points with colour, {measured.sum()} of them measured"),
]
picture = depth_picture(np.asarray(depth))
written.append((OUT / "depth.png", picture.SaveImage(str(OUT / "depth.png")), "depth picture"))
PyZemb.ImageDestroy(picture)
for path, ok, what in written:
    if not ok:
        fail(f"writing {path}")
    print(f"wrote {path} ({what}, {path.stat().st_size} bytes)")

camera.Close()
PyZemb.X1.Destroy(camera)
PyZemb.SystemShutdown()
