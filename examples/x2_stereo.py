"""PyZemb X2 example: a two-camera device used as a stereo pair.

Opens the first device that can be used as an X2, captures with the correspondence map, and writes to
out/ (relative to where it runs):
  x2_pair.png            the left and right images side by side
  x2_correspondence.png  the correspondence map as a picture: colour from how far each pixel shifts
                         into the right image, black where the cameras found no common point
  x2_points.ply          the captured points, coloured by the left image
  x2_line_scan.ply       the points of a fixed line scan of one second
It prints what it measured and wrote. Runs on the virtual library's built-in X2 Pro. Written on the zemb
layer: failures raise zemb.ZembError with the library's reason, and the camera is closed whatever
happens.
"""
import os
import time
import numpy as np
import numpy.typing as npt

import PyZemb as z
import zemb

OUT = "out"


def save_picture(pixels: npt.NDArray[np.uint8], path: str) -> None:
    """Writes a uint8 (h, w) or (h, w, 3) array as a PNG through a library image."""
    height, width = pixels.shape[:2]
    kind = z.ImageTypeEnum.RGB8 if pixels.ndim == 3 else z.ImageTypeEnum.Mono8
    image = z.ImageCreate(kind, z.Size(width, height))
    np.asarray(image)[...] = pixels.reshape(np.asarray(image).shape)
    zemb.check(image.SaveImage(path))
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
    picture: npt.NDArray[np.float64] = np.stack(
        [np.clip(2 * hue - 1, 0, 1), 1 - np.abs(2 * hue - 1), np.clip(1 - 2 * hue, 0, 1)], axis=-1)
    picture[~found] = 0
    scaled: npt.NDArray[np.float64] = picture * 255
    return scaled.astype(np.uint8)


def main() -> None:
    os.makedirs(OUT, exist_ok=True)
    with zemb.System():
        device = next((d for d in zemb.list_devices() if zemb.check(d.GetDeviceInfo()).support_x2), None)
        if device is None:
            raise SystemExit("no device can be used as an X2")
        with zemb.open_x2(device) as camera:  # opens the protective cover where there is one
            stereo_pair(camera)
            line_scan(camera)
    for name in ("x2_pair.png", "x2_correspondence.png", "x2_points.ply", "x2_line_scan.ply"):
        print("wrote", os.path.join(OUT, name))


def stereo_pair(camera: z.X2) -> None:
    """One capture: points in the left camera's frame, both images, the correspondence map."""
    options = z.X2_CaptureOptions()
    options.transform_to_camera = z.CameraID.CameraID_Left
    options.correspond2d = True
    frame = zemb.capture(camera, options)
    assert frame.image_right is not None and frame.correspondence is not None  # an X2 frame has them
    print(f"captured {len(frame.valid_points())} points of {frame.width * frame.height} pixels in the left "
          "camera's frame")
    save_picture(np.concatenate([frame.image, frame.image_right], axis=1), os.path.join(OUT, "x2_pair.png"))
    save_picture(shift_picture(frame.correspondence), os.path.join(OUT, "x2_correspondence.png"))
    # The camera still holds the capture: the library writes the coloured cloud straight from it.
    zemb.check(camera.GetPointMap().SaveWithImage(os.path.join(OUT, "x2_points.ply"),
                                                  camera.GetImage(z.CameraID.CameraID_Left)))


def line_scan(camera: z.X2) -> None:
    """A fixed line scan: the map fills as the laser line sweeps the view."""
    scan = z.X2_CaptureOptions()
    scan.line_scanner_scan_time_ms = 1000
    scan.line_scanner_laser_position = 0
    zemb.check(camera.StartFixedLineScan(scan))
    progress = z.PointMap()  # empty: the first read makes the map, later reads refill it
    for _ in range(4):
        time.sleep(0.3)
        zemb.check(camera.GetFixedLineScanPointMap(progress))
        print(f"line scan: {np.isfinite(np.asarray(progress)[..., 2]).sum()} points so far")
    camera.StopFixedLineScan()
    zemb.check(progress.Save(os.path.join(OUT, "x2_line_scan.ply")))
    z.PointMapDestroy(progress)


if __name__ == "__main__":
    main()
