"""Light that bounces between surfaces: the X2 Pro, used as an X1, measures a 90 degree V-groove of
albedo 0.9 (groove.json) in each of its capture modes with noise off, with the light between surfaces
and without it, so that what is left is the error the other face's light makes near the corner (the
device's calibration moves both alike). Writes out/groove_errors.png, one error map per mode
(blue 0 to red 0.3 mm, black where nothing is measured or beyond 30 mm of the corner), and prints each mode's median error.

Run with the built module on the path: PYTHONPATH=build/product python examples/groove_errors.py
"""
import pathlib

import numpy as np
import numpy.typing as npt
import PyZemb
import zemb_virtual as zv
from PIL import Image, ImageDraw

OUT = pathlib.Path("out")
X2_PRO = "ZX2P2011B042"
MODES = ["Fast", "Normal", "Ultra", "Robust", "AntiInterReflection"]


def colours(error: npt.NDArray[np.float64]) -> npt.NDArray[np.uint8]:
    t = np.clip(error / 0.3, 0, 1)
    rgb = np.stack([np.clip(1.5 - np.abs(4 * t - k), 0, 1) for k in (3, 2, 1)], axis=-1)
    rgb[~np.isfinite(error)] = 0
    return (255 * rgb).astype(np.uint8)


OUT.mkdir(exist_ok=True)
PyZemb.SystemInit()
zv.set_noise(False)
zv.load_scene(pathlib.Path(__file__).resolve().parent / "groove.json")
camera = PyZemb.X1.Create(PyZemb.SystemFindDevice(X2_PRO))
assert camera.Open() and camera.OpenProtectiveCover(), PyZemb.GetLastErrorMessage()
pose = np.array(zv.camera_pose(X2_PRO))
maps = []
for mode in MODES:
    options = PyZemb.X1_CaptureOptions()
    options.capture_mode = getattr(PyZemb, f"CaptureMode_{mode}")
    options.use_auto_noise_removal = False
    world = []
    for bounce in (True, False):
        zv.set_bounce(bounce)
        zv.cameras.add_heat(X2_PRO, -1000)  # cool: warmth would move the optics between the two captures
        assert camera.Capture(options), PyZemb.GetLastErrorMessage()
        world.append(np.array(camera.GetPointMap()) @ pose[:3, :3].T + pose[:3, 3])
    error = np.linalg.norm(world[0] - world[1], axis=-1)
    corner = np.hypot(world[0][..., 0], world[0][..., 2])
    near = np.isfinite(error) & (corner < 20)
    print(f"{mode}: median error {np.median(error[near]):.3f} mm within 20 mm of the corner, "
          f"{np.median(error[near & (corner < 5)]):.3f} mm within 5 mm")
    maps.append(np.where(corner < 30, error, np.nan))
# The columns the groove's middle 30 mm take, in the middle third of the rows.
rows = slice(maps[0].shape[0] // 3, 2 * maps[0].shape[0] // 3)
columns = np.flatnonzero(np.isfinite(maps[0][rows]).any(axis=0))
picture = Image.fromarray(np.concatenate([colours(m[rows, columns[0]:columns[-1] + 1]) for m in maps], axis=1))
width = columns[-1] + 1 - columns[0]
for index, mode in enumerate(MODES):
    ImageDraw.Draw(picture).text((index * width + 6, 6), mode, fill=(255, 255, 255))
picture.save(OUT / "groove_errors.png")
print("wrote", OUT / "groove_errors.png")
PyZemb.X1.Destroy(camera)
zv.load_scene(None)
PyZemb.SystemShutdown()
