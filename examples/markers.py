"""Coded circle markers: find them in a capture, draw what was found into out/markers.png, and compute
the transform between two devices that both see the marker board.

Runs on the virtual library's built-in devices: the X1 Mini and the X2 Pro (its left camera used as an
X1) look at the same scene.
"""
import pathlib
from typing import List

import numpy as np
import numpy.typing as npt
import PyZemb

X1_MINI, X2_PRO = "ZX1M2103A017", "ZX2P2011B042"
OUT = pathlib.Path("out")


def capture(serial: str, cover: bool = False) -> PyZemb.X1:
    """An open X1 on the device after one capture, or SystemExit with the library's reason. A device with
    a protective cover has it opened first (this waits for the motor)."""
    camera = PyZemb.X1.Create(PyZemb.SystemFindDevice(serial))
    if not camera.Open() or (cover and not camera.OpenProtectiveCover()):
        raise SystemExit(f"{serial}: {PyZemb.GetLastErrorMessage()}")
    if not camera.Capture():
        raise SystemExit(f"{serial}: {PyZemb.GetLastErrorMessage()}")
    return camera


def draw(pixels: npt.NDArray[np.uint8], markers: List[PyZemb.CodedCircleMarker]) -> npt.NDArray[np.uint8]:
    """Marks each marker on an RGB copy of the image: a red cross at its centre, its code's bits as dots."""
    picture = np.repeat(pixels[:, :, None], 3, axis=2) if pixels.ndim == 2 else pixels.copy()
    height, width = picture.shape[:2]
    for marker in markers:
        x, y = int(round(marker.x)), int(round(marker.y))
        for d in range(-12, 13):
            for px, py in ((x + d, y), (x, y + d)):
                if 0 <= px < width and 0 <= py < height:
                    picture[py, px] = (255, 0, 0)
        # The code as a row of 8 dots under the marker, one per bit, bright for 1.
        for bit in range(8):
            px, py = x - 14 + 4 * bit, y + 16
            if 0 <= px < width - 1 and 0 <= py < height - 1:
                picture[py:py + 2, px:px + 2] = (255, 255, 0) if marker.code >> bit & 1 else (0, 0, 255)
    return picture


def save_rgb(picture: npt.NDArray[np.uint8], path: pathlib.Path) -> bool:
    image = PyZemb.ImageCreate(PyZemb.ImageTypeEnum.RGB8, PyZemb.Size(picture.shape[1], picture.shape[0]))
    np.asarray(image)[...] = picture
    saved = image.SaveImage(str(path))
    PyZemb.ImageDestroy(image)
    return saved


if not PyZemb.SystemInit():
    raise SystemExit(f"SystemInit failed: {PyZemb.GetLastErrorMessage()}")
try:
    kind = PyZemb.CodedCircleMarkerType()  # the printed family: 12 sectors, rings at 2 and 3 dot radii
    mini = capture(X1_MINI)
    image = mini.GetImage()
    markers = PyZemb.DetectCodedCircleMarker(image, kind)
    print(f"X1 Mini: {len(markers)} markers")
    for marker in sorted(markers, key=lambda m: m.code):
        print(f"  code {marker.code:3d} at ({marker.x:8.3f}, {marker.y:8.3f})")
    OUT.mkdir(exist_ok=True)
    if save_rgb(draw(np.asarray(image), markers), OUT / "markers.png"):
        print(f"detections drawn into {OUT / 'markers.png'}")

    # The X2 Pro sees the same board: the transform taking its points into the X1 Mini's frame.
    mini_points, mini_image = mini.GetPointMap().Clone(), image.Clone()
    PyZemb.X1.Destroy(mini)
    pro = capture(X2_PRO, cover=True)
    status, rotation, translation = PyZemb.GetTwoCameraTransformByCodedCircleMarker(
        mini_points, mini_image, pro.GetPointMap(), pro.GetImage(), kind)
    if status != 0:
        raise SystemExit(f"two-camera transform failed: {PyZemb.GetLastErrorMessage()}")
    angle = np.degrees(np.arccos(np.clip((np.trace(rotation) - 1) / 2, -1, 1)))
    print(f"X2 Pro -> X1 Mini: rotation of {angle:.4f} degrees, translation {np.round(translation, 3)} mm")
    PyZemb.X1.Destroy(pro)
finally:
    PyZemb.SystemShutdown()
