"""PyZemb X2 example: a two-camera device used as a stereo pair.

Opens the first device that can be used as an X2, captures with the correspondence map, and writes to
out/ (relative to where it runs):
  x2_pair.png            the left and right images side by side
  x2_correspondence.png  the correspondence map as a picture: colour from how far each pixel shifts
                         into the right image, black where the cameras found no common point
  x2_points.ply          the captured points, coloured by the left image
  x2_line_scan.ply       the points of a fixed line scan of one second
It prints what it measured and wrote. Runs on the virtual library's built-in X2 Pro.
"""
import os
import time
from typing import NoReturn

import numpy as np
import numpy.typing as npt

import PyZemb as z

OUT = "out"


def fail(what: str) -> NoReturn:
    raise SystemExit(f"{what} failed: {z.GetLastErrorMessage()}")


def save_picture(pixels: npt.NDArray[np.uint8], path: str) -> None:
    """Writes a uint8 (h, w) or (h, w, 3) array as a PNG through a library image."""
    height, width = pixels.shape[:2]
    kind = z.ImageTypeEnum.RGB8 if pixels.ndim == 3 else z.ImageTypeEnum.Mono8
    image = z.ImageCreate(kind, z.Size(width, height))
    np.asarray(image)[...] = pixels.reshape(np.asarray(image).shape)
    if not image.SaveImage(path):
        fail(f"saving {path}")
    z.ImageDestroy(image)


def shift_picture(pairs: npt.NDArray[np.float64]) -> npt.NDArray[np.uint8]:
    """Each pixel's horizontal shift to the other image, less the shift of the best-fitting plane (the two
    cameras look at the scene at an angle, so the shift grows across the image): objects that stand out of
    the work surface stand out in colour. Black where the cameras found no common point."""
    height, width = pairs.shape[:2]
    ys, xs = np.mgrid[0:height, 0:width]
    shift = pairs[..., 0] - xs
    found = np.isfinite(shift)
    if not found.any():
        return np.zeros((height, width, 3), np.uint8)
    plane = np.stack([np.ones(found.sum()), xs[found], ys[found]], axis=1)
    coefficients = np.linalg.lstsq(plane, shift[found], rcond=None)[0]
    residual = np.where(found, shift - (coefficients[0] + coefficients[1] * xs + coefficients[2] * ys), 0.0)
    low, high = np.percentile(residual[found], [1, 99])
    hue = np.clip((residual - low) / max(high - low, 1e-9), 0, 1)
    # A blue-green-red ramp.
    picture = np.stack([np.clip(2 * hue - 1, 0, 1), 1 - np.abs(2 * hue - 1), np.clip(1 - 2 * hue, 0, 1)], axis=-1)
    picture[~found] = 0
    return (picture * 255).astype(np.uint8)


def main() -> None:
    os.makedirs(OUT, exist_ok=True)
    if not z.SystemInit():
        fail("SystemInit")
    _, devices = z.SystemListDevices(z.SystemListDeviceTypeEnum.All)
    device = next((d for d in devices if d.GetDeviceInfo()[1].support_x2), None)
    if device is None:
        raise SystemExit("no device can be used as an X2")
    camera = z.X2.Create(device)
    if not camera.Open():
        fail("Open")
    if camera.GetProtectiveCoverStatus()[1] != z.ProtectiveCoverStatus.ProtectiveCoverStatus_Open:
        if not camera.OpenProtectiveCover():  # a device without a cover says so here
            print("no protective cover to open:", z.GetLastErrorMessage())

    # One capture: points in the left camera's frame, both images, the correspondence map.
    options = z.X2_CaptureOptions()
    options.transform_to_camera = z.CameraID.CameraID_Left
    options.correspond2d = True
    if not camera.Capture(options):
        fail("Capture")
    left = np.asarray(camera.GetImage(z.CameraID.CameraID_Left))
    right = np.asarray(camera.GetImage(z.CameraID.CameraID_Right))
    points = camera.GetPointMap()
    pairs = np.asarray(camera.GetCorrespondMap())
    measured = np.isfinite(np.asarray(points)[..., 2])
    print(f"captured {measured.sum()} points of {measured.size} pixels in the left camera's frame")

    save_picture(np.concatenate([left, right], axis=1), os.path.join(OUT, "x2_pair.png"))
    save_picture(shift_picture(pairs), os.path.join(OUT, "x2_correspondence.png"))
    if not points.SaveWithImage(os.path.join(OUT, "x2_points.ply"), camera.GetImage(z.CameraID.CameraID_Left)):
        fail("saving the points")

    # A fixed line scan: the map fills as the laser line sweeps the view.
    scan = z.X2_CaptureOptions()
    scan.line_scanner_scan_time_ms = 1000
    scan.line_scanner_laser_position = 0
    if not camera.StartFixedLineScan(scan):
        fail("StartFixedLineScan")
    progress = z.PointMap()  # empty: the first read makes the map, later reads refill it
    for _ in range(4):
        time.sleep(0.3)
        if not camera.GetFixedLineScanPointMap(progress):
            fail("GetFixedLineScanPointMap")
        print(f"line scan: {np.isfinite(np.asarray(progress)[..., 2]).sum()} points so far")
    camera.StopFixedLineScan()
    if not progress.Save(os.path.join(OUT, "x2_line_scan.ply")):
        fail("saving the line scan")
    z.PointMapDestroy(progress)

    for name in ("x2_pair.png", "x2_correspondence.png", "x2_points.ply", "x2_line_scan.ply"):
        print("wrote", os.path.join(OUT, name))
    del left, right, pairs  # views of the camera's frame: destroying the camera is refused while they live
    camera.Close()
    z.X2.Destroy(camera)
    z.SystemShutdown()


if __name__ == "__main__":
    main()
