"""Measures the capture modes' table of docs/virtual.md ("Capture modes"): per mode of the X2 Pro used as
an X1 (at 800 mm) and of the X1 Mini (at 450 mm), its pictures, the time a capture takes (the real
camera's timing: 0.1 ms x exposure time per picture, plus the frame's transfer), the depth noise over a
plain table, and the flying points at the rim of a 50 x 40 x 20 mm box on it with no edge filter
(noise-free / with noise), and, noise off, the median error within 20 mm of the corner of a 90 degree
V-groove of albedo 0.9 and of the inner edges of a bin (light that bounces between surfaces).

Run: PYTHONPATH=build/product .venv/bin/python bench/modes_table.py
"""
import json
import pathlib
import sys
import tempfile

import numpy as np

import PyZemb as zemb
import zemb_virtual as zv

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "virtual"))
from test_measurement import TABLE, box_on_table, surfaces  # noqa: E402  the tests' judge of flying points
import concave  # noqa: E402

X1_MINI, X2_PRO = "ZX1M2103A017", "ZX2P2011B042"
MODES = ["Fast", "Normal", "Ultra", "Robust", "AntiInterReflection"]
MIDDLE = {X1_MINI: (slice(312, 712), slice(440, 840)), X2_PRO: (slice(468, 1068), slice(724, 1324))}
HEIGHT = 20
NEAR_CORNER = 20  # mm


def corner_error(camera, serial, mode, directory):
    """Median error by the light between surfaces within NEAR_CORNER of the groove's corner line and of the
    bin's inner edges, noise off."""
    groove, _ = concave.groove(90, 0.9)
    bin_, _, bin_lines = concave.bin_()
    errors = []
    for objects, lines, inside in ((groove, [(np.zeros(3), np.array([0, 1.0, 0]))], None),
                                   (bin_, bin_lines, (61, 46, 4, 64))):
        load(directory, "concave", objects)
        # Against the same capture without the light between surfaces: the calibration moves both alike.
        world = concave.to_world(capture(camera, serial, mode, noisy=False)[0], serial)
        zv.set_bounce(False)
        direct = concave.to_world(capture(camera, serial, mode, noisy=False)[0], serial)
        zv.set_bounce(True)
        error = np.linalg.norm(world - direct, axis=-1)
        chosen = np.isfinite(error) & (concave.corner_distance(world, lines) < NEAR_CORNER)
        if inside is not None:  # the bin's inner faces, below its rim, and a millimetre beyond, where the calibration puts them
            x, y, z0, z1 = inside
            chosen &= (np.abs(world[..., 0]) < x) & (np.abs(world[..., 1]) < y) & (world[..., 2] > z0) & (world[..., 2] < z1)
        errors.append(float(np.median(error[chosen])))
    return errors


def load(directory, name, objects):
    path = pathlib.Path(directory) / f"{name}.json"
    path.write_text(json.dumps({"version": 1, "objects": objects}))
    zv.load_scene(path)


def capture(camera, serial, mode, noisy, seed=1):
    o = zemb.X1_CaptureOptions()
    o.use_auto_noise_removal = False
    o.capture_mode = getattr(zemb.CaptureMode, "CaptureMode_" + mode)
    zv.set_noise(noisy)
    zv.set_seed(seed)
    zv.cameras.add_heat(serial, -1000)
    assert camera.Capture(o) is True, zemb.GetLastErrorMessage()
    return np.array(camera.GetPointMap()), zv.cameras.last_capture_seconds(serial)


def main():
    directory = tempfile.mkdtemp()
    zemb.SystemInit()
    print("| device | mode | pictures | capture s | table noise mm | flying points at the box rim "
          "| groove corner error mm | bin corner error mm |")
    print("|---|---|---|---|---|---|---|---|")
    for serial in (X2_PRO, X1_MINI):
        device = zemb.SystemFindDevice(serial)
        modes = int(device.GetDeviceInfo()[1].support_capture_mode)
        camera = zemb.X1.Create(device)
        assert camera.Open() is True
        if serial == X2_PRO:
            assert camera.OpenProtectiveCoverAsync() is True
            zv.cameras.advance_clock(2)
        pose = zv.camera_pose(serial)
        for mode in MODES:
            if not modes & int(getattr(zemb.CaptureMode, "CaptureMode_" + mode)):
                continue
            load(directory, "table", [TABLE])
            table, seconds = capture(camera, serial, mode, noisy=False)
            noise = np.concatenate([(capture(camera, serial, mode, True, seed)[0][..., 2] - table[..., 2])[MIDDLE[serial]]
                                    for seed in (1, 2)])
            noise = np.std(noise[np.isfinite(noise)])
            load(directory, "plane", [dict(TABLE, position=[0, 0, HEIGHT])])
            plane = capture(camera, serial, mode, noisy=False)[0]
            load(directory, "box", [TABLE, box_on_table(HEIGHT)])
            references = table[..., 2], plane[..., 2]
            # Noise-free, farther than 0.5 mm from every surface; with noise, farther than 1 mm or six
            # times the mode's noise, whichever is more: blends, not the tail of the noise.
            flying = [surfaces(capture(camera, serial, mode, noisy)[0], pose, HEIGHT, tolerance, references)[1].sum()
                      for noisy, tolerance in ((False, 0.5), (True, max(1.0, 6 * noise)))]
            path = pathlib.Path(directory) / "pictures.npz"
            assert camera.SaveEncodedImagesData(str(path)) is True
            pictures = len(np.load(path)["patterns"][0])
            groove, bin_ = corner_error(camera, serial, mode, directory)
            name = "X2 Pro as X1" if serial == X2_PRO else "X1 Mini"
            print(f"| {name} | {mode} | {pictures} | {seconds:.4f} | {noise:.4f} | {flying[0]} / {flying[1]} "
                  f"| {groove:.4f} | {bin_:.4f} |")
        camera.Close()
    zv.load_scene(None)
    zemb.SystemShutdown()


if __name__ == "__main__":
    main()
